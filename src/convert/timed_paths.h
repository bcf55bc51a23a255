#ifndef ORVATRACE_CONVERT_TIMED_PATHS_H_
#define ORVATRACE_CONVERT_TIMED_PATHS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "convert/path_figures.h"
#include "convert/path_spools.h"
#include "convert/path_state.h"
#include "convert/record_loop.h"
#include "gpslog/label_time.h"
#include "gpslog/log_record.h"
#include "gpslog/track_log_reader.h"
#include "kml/coordinate_text.h"
#include "kml/kml_template.h"

namespace orvatrace {

// What the paths of a timed document are.
enum class TimeOutput {
  Track,  // a gx:Track of every point with a valid time
  Span,   // a LineString as in the default, with the TimeSpan of its times
  None,   // a LineString as in the default: the times count in the figures only
};

struct TimeOptions {
  TimeOutput output = TimeOutput::Track;
  TimeFormat format;         // the default forms unless given
  int offsetMinutes = 0;     // of labels without a zone
  bool offsetGiven = false;  // else such times are taken as UTC, with a note
  // Of labels without a zone, in place of the offset, when given (offsetGiven
  // is then set too): a time zone's rules.
  std::shared_ptr<const TimeZoneRules> zone;
  // Each path's figures (PathFigures), counted by `rules`; the form of the
  // document must have them.
  bool statistics = false;
  FigureRules rules;
  // Unless negative: a path goes on in a new part where a valid time is
  // more than this many seconds after the latest before it in the path.
  std::int64_t splitGap = -1;
};

// The form of a timed document's text.
inline DocumentForm timedForm(AltitudeMode altitudeMode) {
  return DocumentForm{true, altitudeMode, true};
}

// Writes paths with the times of their points' labels: each path's points
// wait in a spool until it closes, and then go into the document after the
// Placemark's opening lines, which they decide.
//
// A path's TimeSpan runs from the first to the latest of its kept times
// (KeptTimes): a valid time earlier than the latest kept before it is warned
// of and not kept, though its point stays, in a track with its own time as
// its when. With Track, a point whose labels hold no valid time is left out,
// with a warning; a path without any valid time is written as a LineString
// of all its points, with one warning at its line and none for its points.
// With Span, every point stays; a point without a valid time is warned of
// as not counted in the span. With None, every point stays and nothing is
// warned of its time: its times count only in the figures.
//
// With statistics, each path's figures (PathFigures) are counted as its
// points come, of those whose coordinates are readable, and written in its
// Placemark. The warnings of the points before a path's first valid time
// wait for it: they are added with it, or dropped when the path closes
// without one.
//
// With a split gap, a path whose times leave a longer gap goes on in a new
// part there, a point without a valid time in the part before it; a path of
// parts is a MultiGeometry of LineStrings, or a gx:MultiTrack, and one of a
// single part is written as without the gap. A track's spool of whens holds
// the parts before the open one whole (whens, gx:coords, the break), so a
// path's points take no memory of their own whatever its parts.
//
// The paths write into the spools of a PathSpools, one at a time; a path
// closed in a piece's turn may leave its points where they are, for the
// piece's output to copy after the turn (SpooledPointsKeeper), and the
// next path's go into another spool. A piece's body may be converted ahead
// of its turn, into spools in memory (beginAhead), the path open before it
// read as a part of its own (PathState::beginContinuing); in its turn the
// conversion's own paths check and join what the body made (canAppend,
// append).
//
// Used by one thread at a time, in log order; the sink's form must be
// timedForm().
template <typename Sink>
class TimedPaths {
 public:
  // Writes into `spools`, borrowed, the first of them current, the points
  // as the document of `form` writes them: their altitudes exactly if it
  // does, and its altitude mode in the parts of a path.
  TimedPaths(const TimeOptions& options, PathSpools& spools, std::string_view lineEnd,
             const DocumentForm& form = timedForm(AltitudeMode::Unset));
  TimedPaths(const TimedPaths&) = delete;
  TimedPaths& operator=(const TimedPaths&) = delete;

  // Closes the open path, if any, into `document`, and opens the next, its
  // labels copied, its first record on `line`. Ahead, the labels are kept
  // where they lie, in the body, which must stay until append().
  [[gnu::noinline]] void beginPath(std::string_view label1, std::string_view label2,
                                   std::uint64_t line, Sink& document, WarningList& warnings);
  bool pathOpen() const { return open_; }

  // Adds a point to the open path. `labelLine()` and `latitudeLine()` give
  // the lines of its first label and its latitude, for its warnings.
  template <typename LabelLine, typename LatitudeLine>
  void addPoint(const LogRecord& point, LabelLine labelLine, LatitudeLine latitudeLine,
                WarningList& warnings);

  // Writes the open path, if any, into `document`; none is open then. With
  // `output`, its points are left in the spool for `output` to copy, if it
  // can keep them.
  [[gnu::noinline]] void closePath(Sink& document, WarningList& warnings,
                                   SpooledPointsKeeper* output = nullptr);

  // Ahead of a body's turn, on paths whose spools are in memory: empties
  // them and goes on from a path open before the body, if `pathOpen`, read
  // as a part from PathState::beginContinuing().
  void beginAhead(bool pathOpen);
  // Hands the spools' text to them; ahead, once the body is converted.
  void flush();

  // In turn, on the conversion's own paths, the open one going on into the
  // body that `ahead` converted: whether the body's text holds (its guess of
  // the open path was right).
  bool canAppend(const TimedPaths& ahead) const;
  // When it does: the open path takes the body's part of it, and is written
  // into `document` if the body closes it, before the body's text; then the
  // path the body left open, if any, is the open one, its lines after
  // `linesBefore`.
  void append(const TimedPaths& ahead, std::uint64_t linesBefore, Sink& document,
              WarningList& warnings, SpooledPointsKeeper* output);

  // True once a write to the spool, or a read from it, has failed.
  bool failed() const { return failed_ || whens_->failed() || coords_->failed(); }
  // Whether a point's time had no zone of its own and no offset was given:
  // such times are taken as UTC.
  bool timesWithoutZone() const { return timesWithoutZone_; }

 private:
  // Makes the writers of spool_'s whens and coordinates.
  void makeSpoolWriters();
  // Copies the closed path's points from the spool to `document`.
  void copy(const SpooledPoints& points, Sink& document);
  // Makes room in the spool for the next path's points; `kept` when the
  // closed path's points wait in it to be copied.
  void startNextPath(bool kept);
  // Before the open path's first point: a spool whose points wait to be
  // copied is left for a free one.
  void takeFreeSpool();
  // Keeps the open path's labels: copies, but ahead, where the body holds
  // them until its turn, which copies them if the path is still open; a
  // thread then keeps no label of a mebibyte that it need not.
  void keepLabels(std::string_view label1, std::string_view label2);
  // Adds the waiting warnings of the open path's points, which has a valid
  // time now.
  void addWaiting(WarningList& warnings);
  // Counts a point of readable coordinates in the open path's figures, its
  // time if `timed` (read into time_).
  void addFigures(const LogRecord& point, bool timed);
  // The open path goes on in a new part at the point being added.
  void breakPart();
  // A track's spool at a break: the open part's gx:coords, from `from` in
  // the spool of coordinates, go after its whens, and the break after them.
  void closeTrackPart(std::uint64_t from);
  // Where the open part's coordinates begin in a track's spool.
  std::uint64_t partCoordsFrom() const {
    return path_.parts > 1 ? partCoordsFrom_ : timedCoordsFrom_;
  }
  // The closed path's figures, its times those kept.
  PathStatistics statistics() const { return path_.figures.statistics(); }
  // Ahead: the body's part of the path open before it, closed or not.
  const PathState& part() const { return partClosed_ ? closedPart_ : path_; }
  WarningKind skippedTimeKind() const {
    return output_ == TimeOutput::Track ? WarningKind::TimeSkipped
                                        : WarningKind::SkippedTimeNotUsed;
  }
  WarningKind noValidTimeKind() const {
    return output_ == TimeOutput::Track ? WarningKind::NoValidTime : WarningKind::TimeNotUsed;
  }

  const LabelTimeReader times_;
  const TimeOutput output_;
  const bool offsetGiven_;
  const bool statistics_;
  const FigureRules rules_;
  const std::int64_t splitGap_;
  const DocumentForm spoolForm_;
  const std::string_view lineEnd_;
  PathSpools& spools_;
  std::size_t currentSpool_ = 0;
  bool spoolTaken_ = false;  // the current holds points that wait to be copied
  PathSpool spool_;
  SpoolOutput whensOutput_;                // into spool_.whens
  SpoolOutput coordsOutput_;               // into spool_.coords
  std::unique_ptr<char[]> writerBuffers_;  // borrowed by the two writers
  std::optional<Sink> whens_;              // through whensOutput_
  std::optional<Sink> coords_;             // through coordsOutput_
  SpoolCopyBuffer copyBuffer_;
  UtcText utc_;

  // The open path: its state, its labels, and where its points begin in the
  // spool (at its start, but for a body converted ahead, which keeps every
  // path's points in memory) and its points with a valid time in the
  // coordinates (those before, kept in case no point has one, are left out
  // once one has).
  bool open_ = false;
  PathState path_;
  std::string_view label1_;  // in labelCopies_, or ahead in the body
  std::string_view label2_;
  std::array<std::string, 2> labelCopies_;
  std::uint64_t whensFrom_ = 0;
  std::uint64_t coordsFrom_ = 0;
  std::uint64_t timedCoordsFrom_ = 0;
  std::uint64_t partCoordsFrom_ = 0;  // of its open part, once it has parts

  // Ahead: the body was taken to go on from an open path (partOpen_ while
  // the open path is the body's part of it), and that part, once it closed
  // in the body, with the ends of its points in the spools.
  bool ahead_ = false;
  bool assumedOpen_ = false;
  bool partOpen_ = false;
  bool partClosed_ = false;
  PathState closedPart_;
  std::uint64_t partWhensEnd_ = 0;
  std::uint64_t partCoordsEnd_ = 0;
  // In a track, where the part first broke, which it leaves for the open
  // path to close (closeTrackPart), and where its last part's coordinates
  // began once it closed.
  std::uint64_t partBreakWhens_ = 0;
  std::uint64_t partBreakCoords_ = 0;
  std::uint64_t closedPartCoordsFrom_ = 0;

  // The open path's kept timed points that its figures look back to; those
  // of the body's part that looked back before the body, of the open path
  // and of the part once it closed.
  MovingWindow window_;
  LookingBack lookingBack_;
  LookingBack closedPartLookingBack_;

  LabelTime time_;  // of the point being added
  bool failed_ = false;
  bool timesWithoutZone_ = false;
};

template <typename Sink>
template <typename LabelLine, typename LatitudeLine>
void TimedPaths<Sink>::addPoint(const LogRecord& point, LabelLine labelLine,
                                LatitudeLine latitudeLine, WarningList& warnings) {
  const bool track = output_ == TimeOutput::Track;
  PathState& path = path_;
  ++path.points;
  const bool timed = times_.read(point.label1, point.label2, time_);
  if (timed && path.kept.any()) {
    // A local time that the clocks repeat is its earlier instant, unless the
    // path has a later time before it: a log through the change stays in
    // order.
    if (time_.repeated && compareTimes(time_, path.kept.latest()) < 0) {
      time_.seconds = time_.laterSeconds;
    }
    if (splitGap_ >= 0 && isMoreThanAfter(time_, path.kept.latest(), splitGap_)) breakPart();
  }
  if (output_ == TimeOutput::None) {
    if (timed) path.kept.keep(time_);
  } else if (timed) {
    if (!time_.zoneGiven && !offsetGiven_) timesWithoutZone_ = true;
    if (!path.kept.any()) path.firstKeptPoint = path.points;
    if (!path.timed) {
      addWaiting(warnings);
      path.timed = true;
      timedCoordsFrom_ = coords_->written();
    }
    // A time gone backward is left out of the span, not out of the track.
    if (!path.kept.keep(time_)) warnings.add(WarningKind::TimeBackward, labelLine);
    if (track) {
      char when[LabelTime::kMaxTextSize];
      whens_->writeWhen(std::string_view(when, utc_.write(time_, when)));
    }
  } else if (path.timed) {
    warnings.add(time_.skipped ? skippedTimeKind() : noValidTimeKind(), labelLine);
    if (track) {
      // Left out of the track, not out of the figures.
      if (statistics_ && areReadableCoordinates(point.latitude, point.longitude)) {
        addFigures(point, false);
      }
      return;
    }
  } else {
    // Kept in case the path has no valid time, which only its close tells.
    if (path.waitingWithLines == path.waiting && path.waiting < path.waitingLines.size() &&
        warnings.keepsLine(path.waitingWithLines)) {
      path.waitingSkipped[path.waitingWithLines] = time_.skipped;
      path.waitingLines[path.waitingWithLines++] = labelLine();
    }
    ++path.waiting;
  }
  const bool readable =
      track ? coords_->writeTrackPoint(point.latitude, point.longitude, point.rawAltitude)
            : coords_->writePoint(point.latitude, point.longitude, point.rawAltitude);
  if (!readable) {
    warnings.add(WarningKind::UnreadableCoordinates, latitudeLine);
  } else if (statistics_) {
    addFigures(point, timed);
  }
}

template <typename Sink>
void TimedPaths<Sink>::addFigures(const LogRecord& point, bool timed) {
  const SurfacePoint at =
      surfacePoint(coordinateValue(point.latitude), coordinateValue(point.longitude));
  std::int64_t altitude = 0;
  const bool hasAltitude = altitudeValue(point.rawAltitude, altitude);
  const Instant time = timed ? instantOf(time_) : Instant{};
  path_.figures.addPoint(at, hasAltitude, altitude, timed ? &time : nullptr, rules_, window_,
                         lookingBack_);
}

template <typename Sink>
void TimedPaths<Sink>::breakPart() {
  if (statistics_) path_.figures.breakPart(window_);
  if (output_ != TimeOutput::Track) {
    ++path_.parts;
    coords_->writePartBreak(false);
    return;
  }
  if (partOpen_ && path_.parts == 1) {
    // The part before is the open path's, which goes on from before the
    // body: its coordinates are not here, and the turn closes it.
    partBreakWhens_ = whens_->written();
    partCoordsFrom_ = partBreakCoords_ = coords_->written();
  } else {
    closeTrackPart(partCoordsFrom());
    partCoordsFrom_ = coords_->written();
  }
  ++path_.parts;
}

template <typename Sink>
void TimedPaths<Sink>::closeTrackPart(std::uint64_t from) {
  // A short part's coordinates are still in the writer's buffer.
  const std::string_view buffered = coords_->notHandedOver(from);
  if (buffered.size() == coords_->written() - from) {
    whens_->writePrepared(buffered);
  } else {
    coords_->flush();
    const auto put = [&](std::string_view bytes) {
      whens_->writePrepared(bytes);
      return true;
    };
    if (!copySpooled(*spool_.coords, from, coords_->written(),
                     static_cast<typename Sink::TrackAsLine*>(nullptr), copyBuffer_, put)) {
      failed_ = true;
    }
  }
  whens_->writePartBreak(true);
}

// The record loop's path handling of a timed document: its paths go
// through `paths`, which writes each into `document` once it closes.
template <typename Sink>
class TimedPathHandling {
 public:
  TimedPathHandling(TimedPaths<Sink>& paths, Sink& document) : paths_(paths), document_(document) {}

  bool failed() const { return document_.failed() || paths_.failed(); }
  bool pathOpen() const { return paths_.pathOpen(); }
  void beginPath(const LogRecord& record, TrackLogReader& reader, WarningList& warnings) {
    paths_.beginPath(record.label1, record.label2, reader.labelLine(record), document_, warnings);
  }
  void addPoint(const LogRecord& point, TrackLogReader& reader, WarningList& warnings) {
    paths_.addPoint(
        point, [&] { return reader.labelLine(point); }, [&] { return reader.latitudeLine(point); },
        warnings);
  }

 private:
  TimedPaths<Sink>& paths_;
  Sink& document_;
};

template <typename Sink>
TimedPaths<Sink>::TimedPaths(const TimeOptions& options, PathSpools& spools,
                             std::string_view lineEnd, const DocumentForm& form)
    : times_(options.format, options.offsetMinutes, options.zone.get()),
      output_(options.output),
      offsetGiven_(options.offsetGiven),
      statistics_(options.statistics),
      rules_(options.rules),
      splitGap_(options.splitGap),
      spoolForm_([&] {
        DocumentForm spooled = timedForm(form.altitudeMode);
        spooled.exactAltitudes = form.exactAltitudes;
        return spooled;
      }()),
      lineEnd_(lineEnd),
      spools_(spools),
      spool_(spools[0]),
      writerBuffers_(new char[2 * Sink::kBufferRoom]) {
  makeSpoolWriters();
}

template <typename Sink>
void TimedPaths<Sink>::makeSpoolWriters() {
  whensOutput_.target(*spool_.whens);
  coordsOutput_.target(*spool_.coords);
  whens_.emplace(whensOutput_.stream(), lineEnd_, writerBuffers_.get(), spoolForm_);
  coords_.emplace(coordsOutput_.stream(), lineEnd_, writerBuffers_.get() + Sink::kBufferRoom,
                  spoolForm_);
}

template <typename Sink>
void TimedPaths<Sink>::beginAhead(bool pathOpen) {
  // Writers of their own, as a failure of one body's stays with it.
  makeSpoolWriters();
  whens_->rewind();
  coords_->rewind();
  ahead_ = true;
  failed_ = false;
  timesWithoutZone_ = false;
  whensFrom_ = coordsFrom_ = timedCoordsFrom_ = partCoordsFrom_ = 0;
  assumedOpen_ = partOpen_ = open_ = pathOpen;
  partClosed_ = false;
  path_.beginContinuing();
  window_.clear();
  lookingBack_.clear();
  closedPartLookingBack_.clear();
  // Without an open path, the body's first point opens one.
  path_.timed = pathOpen;
}

template <typename Sink>
void TimedPaths<Sink>::flush() {
  whens_->flush();
  coords_->flush();
}

template <typename Sink>
void TimedPaths<Sink>::beginPath(std::string_view label1, std::string_view label2,
                                 std::uint64_t line, Sink& document, WarningList& warnings) {
  closePath(document, warnings);
  if (spoolTaken_) takeFreeSpool();
  open_ = true;
  keepLabels(label1, label2);
  path_.begin(line);
  // Times that count in the figures only make no warning wait for one.
  if (output_ == TimeOutput::None) path_.timed = true;
  window_.clear();
  lookingBack_.clear();
  timedCoordsFrom_ = coordsFrom_;
}

template <typename Sink>
void TimedPaths<Sink>::keepLabels(std::string_view label1, std::string_view label2) {
  if (ahead_) {
    label1_ = label1;
    label2_ = label2;
    return;
  }
  labelCopies_[0].assign(label1);
  labelCopies_[1].assign(label2);
  label1_ = labelCopies_[0];
  label2_ = labelCopies_[1];
}

template <typename Sink>
void TimedPaths<Sink>::closePath(Sink& document, WarningList& warnings,
                                 SpooledPointsKeeper* output) {
  if (!open_) return;
  open_ = false;
  flush();
  if (partOpen_) {
    // Its opening lines are the turn's to write.
    partOpen_ = false;
    partClosed_ = true;
    closedPart_ = path_;
    closedPartLookingBack_.swap(lookingBack_);
    partWhensEnd_ = whens_->written();
    partCoordsEnd_ = coords_->written();
    closedPartCoordsFrom_ = partCoordsFrom_;
    startNextPath(false);
    return;
  }
  if (failed()) return;
  const bool track = output_ == TimeOutput::Track;
  SpooledPoints points;
  points.coordsTo = coords_->written();
  const PathStatistics figures = statistics_ ? statistics() : PathStatistics();
  const PathStatistics* counted = statistics_ ? &figures : nullptr;
  const bool parts = path_.parts > 1;
  if (output_ == TimeOutput::None) {
    document.beginPath(label1_, label2_, nullptr, counted, parts);
    points.coordsFrom = coordsFrom_;
  } else if (path_.timed) {
    char begin[LabelTime::kMaxTextSize], end[LabelTime::kMaxTextSize];
    const TimeSpanText span{std::string_view(begin, utc_.write(path_.kept.first(), begin)),
                            std::string_view(end, utc_.write(path_.kept.latest(), end))};
    if (track) {
      document.beginTrack(label1_, label2_, span, counted, parts);
      points.whensFrom = whensFrom_;
      points.whensTo = whens_->written();
      points.coordsFrom = partCoordsFrom();
    } else {
      document.beginPath(label1_, label2_, &span, counted, parts);
      points.coordsFrom = coordsFrom_;
    }
  } else {
    // Its own warning stands for those of its points, which waited.
    document.beginPath(label1_, label2_, nullptr, counted);
    points.coordsFrom = coordsFrom_;
    points.asLine = track;
    warnings.add(WarningKind::PathWithoutTime, [&] { return path_.line; });
  }
  bool kept = false;
  if (output != nullptr) {
    document.flush();
    kept = output->keepPoints(currentSpool_, points);
  }
  if (!kept) copy(points, document);
  document.endPath();
  startNextPath(kept);
}

template <typename Sink>
void TimedPaths<Sink>::addWaiting(WarningList& warnings) {
  PathState& path = path_;
  for (std::size_t i = 0; i < path.waitingWithLines; ++i) {
    warnings.add(path.waitingSkipped[i] ? skippedTimeKind() : noValidTimeKind(),
                 [&] { return path.waitingLines[i]; });
  }
  warnings.addWithoutLines(path.waiting - path.waitingWithLines);
  path.waiting = path.waitingWithLines = 0;
}

template <typename Sink>
void TimedPaths<Sink>::startNextPath(bool kept) {
  if (ahead_) {
    whensFrom_ = whens_->written();
    coordsFrom_ = coords_->written();
  } else if (kept) {
    spoolTaken_ = true;
  } else {
    whens_->rewind();
    coords_->rewind();
  }
}

template <typename Sink>
void TimedPaths<Sink>::takeFreeSpool() {
  spoolTaken_ = false;
  if (!spools_.swap(currentSpool_)) {
    failed_ = true;
    return;
  }
  spool_ = spools_[currentSpool_];
  makeSpoolWriters();
  whens_->rewind();
  coords_->rewind();
}

template <typename Sink>
bool TimedPaths<Sink>::canAppend(const TimedPaths& ahead) const {
  if (!ahead.assumedOpen_) return !open_;
  // Without an open path, the body's first points would open one.
  if (!open_) return ahead.part().points == 0;
  return path_.canAppend(ahead.part(), ahead.partClosed_, splitGap_);
}

template <typename Sink>
void TimedPaths<Sink>::append(const TimedPaths& ahead, std::uint64_t linesBefore, Sink& document,
                              WarningList& warnings, SpooledPointsKeeper* output) {
  timesWithoutZone_ = timesWithoutZone_ || ahead.timesWithoutZone_;
  const PathState& part = ahead.part();
  if (ahead.assumedOpen_ && open_) {
    const std::uint64_t whensEnd =
        ahead.partClosed_ ? ahead.partWhensEnd_ : ahead.whens_->written();
    const std::uint64_t coordsEnd =
        ahead.partClosed_ ? ahead.partCoordsEnd_ : ahead.coords_->written();
    // The points before without a valid time are left out now.
    if (part.kept.any() && !path_.timed) timedCoordsFrom_ = coords_->written();
    const std::uint64_t openPartFrom = partCoordsFrom();
    path_.append(part);
    if (statistics_) {
      path_.figures.append(part.figures,
                           ahead.partClosed_ ? ahead.closedPartLookingBack_ : ahead.lookingBack_,
                           ahead.partClosed_ ? nullptr : &ahead.window_, rules_, window_);
    }
    const Spool& aheadWhens = *ahead.spool_.whens;
    const Spool& aheadCoords = *ahead.spool_.coords;
    if (output_ == TimeOutput::Track && part.parts > 1) {
      // The open part ends where the body's first broke.
      whens_->writePrepared(aheadWhens.lend(0, ahead.partBreakWhens_));
      coords_->writePrepared(aheadCoords.lend(0, ahead.partBreakCoords_));
      closeTrackPart(openPartFrom);
      whens_->writePrepared(aheadWhens.lend(ahead.partBreakWhens_, whensEnd));
      partCoordsFrom_ = coords_->written();
      const std::uint64_t lastPartFrom =
          ahead.partClosed_ ? ahead.closedPartCoordsFrom_ : ahead.partCoordsFrom_;
      coords_->writePrepared(aheadCoords.lend(lastPartFrom, coordsEnd));
    } else {
      whens_->writePrepared(aheadWhens.lend(0, whensEnd));
      coords_->writePrepared(aheadCoords.lend(0, coordsEnd));
    }
    if (ahead.partClosed_) closePath(document, warnings, output);
  }
  // A path that the body began and left open; otherwise the open path, if
  // any, went on through the whole body.
  if (!ahead.open_ || ahead.partOpen_) return;
  if (spoolTaken_) takeFreeSpool();
  open_ = true;
  keepLabels(ahead.label1_, ahead.label2_);
  path_ = ahead.path_;
  path_.moveAfter(linesBefore);
  window_.copyShifted(ahead.window_, {});
  lookingBack_.clear();
  timedCoordsFrom_ = 0;
  whens_->writePrepared(ahead.spool_.whens->lend(ahead.whensFrom_, ahead.whens_->written()));
  // A track leaves out the points before its first valid time.
  const bool track = output_ == TimeOutput::Track;
  const std::uint64_t coordsFrom =
      track && ahead.path_.timed ? ahead.partCoordsFrom() : ahead.coordsFrom_;
  partCoordsFrom_ = coords_->written();
  coords_->writePrepared(ahead.spool_.coords->lend(coordsFrom, ahead.coords_->written()));
}

template <typename Sink>
void TimedPaths<Sink>::copy(const SpooledPoints& points, Sink& document) {
  if (failed_) return;
  const auto put = [&](std::string_view bytes) {
    document.writePrepared(bytes);
    return true;
  };
  failed_ = !copySpooledPoints<typename Sink::TrackAsLine>(spool_, points, copyBuffer_, put);
}

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_TIMED_PATHS_H_
