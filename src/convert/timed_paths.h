#ifndef ORVATRACE_CONVERT_TIMED_PATHS_H_
#define ORVATRACE_CONVERT_TIMED_PATHS_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "convert/path_spools.h"
#include "convert/record_loop.h"
#include "gpslog/label_time.h"
#include "gpslog/log_record.h"
#include "gpslog/track_log_reader.h"
#include "kml/kml_path_writer.h"

namespace orvatrace {

class DeferredText;

// What the paths of a timed document are.
enum class TimeOutput {
  Track,  // a gx:Track of every point with a valid time
  Span,   // a LineString as in the default, with the TimeSpan of its times
};

struct TimeOptions {
  TimeOutput output = TimeOutput::Track;
  TimeFormat format;         // the default forms unless given
  int offsetMinutes = 0;     // of labels without a zone
  bool offsetGiven = false;  // else such times are taken as UTC, with a note
};

// The form of a timed document's text.
inline DocumentForm timedForm(AltitudeMode altitudeMode) {
  return DocumentForm{true, altitudeMode, true};
}

// Writes paths with the times of their points' labels: each path's points
// wait in the spool until it closes, and then go into the document after
// the head that they decide.
//
// A path's TimeSpan runs from the first to the latest of its kept times
// (KeptTimes): a valid time earlier than the latest kept before it is warned
// of and not kept, though its point stays, in a track with its own time as
// its when. With Track, a point whose labels hold no valid time is left out,
// with a warning; a path without any valid time is written as a LineString
// of all its points, with one warning at its line and none for its points.
// With Span, every point stays; a point without a valid time is warned of
// as not counted in the span. The warnings of the points before a path's
// first valid time wait for it: they are added with it, or dropped when the
// path closes without one.
//
// A piece's body may be converted ahead of its turn into spools in memory
// (beginAhead), taken to go on from a path with valid times before it; in
// its turn the conversion's own TimedPaths checks that guess and takes over
// what the body made (canTakeOver, takeOverHead, takeOverTail). The
// conversion's own TimedPaths writes into one of several spools
// (PathSpools): a path closed in a turn may leave its points where they
// are, for a DeferredText to copy after the turn, and the next path's go
// into another spool.
//
// Used by one thread at a time, in log order; the document writer's form
// must be timedForm().
class TimedPaths {
 public:
  // Converts in one go, into one spool.
  TimedPaths(const TimeOptions& options, const PathSpool& spool, std::string_view lineEnd);
  // The conversion in pieces' own paths, in the spools of `spools`.
  TimedPaths(const TimeOptions& options, PathSpools& spools, std::string_view lineEnd);
  // Converts bodies ahead into spools of these sizes in memory.
  TimedPaths(const TimeOptions& options, std::size_t whensCapacity, std::size_t coordsCapacity,
             std::string_view lineEnd);
  TimedPaths(const TimedPaths&) = delete;
  TimedPaths& operator=(const TimedPaths&) = delete;

  // Closes the open path, if any, into `document`, and opens the next, its
  // labels copied, its first record on `line`. Ahead, the labels are kept
  // where they lie, in the body, which must stay until takeOverTail.
  void beginPath(std::string_view label1, std::string_view label2, std::uint64_t line,
                 KmlPathWriter& document, WarningList& warnings);
  bool pathOpen() const { return open_; }

  // Adds a point to the open path. `labelLine()` and `latitudeLine()` give
  // the lines of its first label and its latitude, for its warnings.
  template <typename LabelLine, typename LatitudeLine>
  void addPoint(const LogRecord& point, LabelLine labelLine, LatitudeLine latitudeLine,
                WarningList& warnings);

  // Writes the open path, if any, into `document`; none is open then. With
  // `deferred`, its points are left in the spool for `deferred` to copy, if
  // it can keep them.
  void closePath(KmlPathWriter& document, WarningList& warnings, DeferredText* deferred = nullptr);

  // Ahead of a body's turn: empties the spools in memory and goes on from a
  // path open before the body, if `pathOpen`, whose head is not known, with
  // valid times earlier than any of the body's.
  void beginAhead(bool pathOpen);
  // Hands the spools' text to them; ahead, once the body is converted.
  void flush();
  // In turn, on the conversion's own paths, the open one going on into the
  // body that `ahead` converted: whether the body's text holds (its guess of
  // the open path was right). When it does, takeOverHead puts the body's
  // first points in the open path, and writes it if the body closes it;
  // the body's text follows in the document; then takeOverTail opens the
  // path the body left open, if any, its lines after `linesBefore`.
  bool canTakeOver(const TimedPaths& ahead) const;
  void takeOverHead(const TimedPaths& ahead, KmlPathWriter& document, WarningList& warnings,
                    DeferredText* deferred);
  void takeOverTail(const TimedPaths& ahead, std::uint64_t linesBefore);

  // True once a write to the spool, or a read from it, has failed.
  bool failed() const { return failed_ || whens_->failed() || coords_->failed(); }
  // Whether a point's time had no zone of its own and no offset was given:
  // such times are taken as UTC.
  bool timesWithoutZone() const { return timesWithoutZone_; }

 private:
  // Makes the writers of spool_'s whens and coordinates.
  void makeSpoolWriters();
  // Copies the closed path's points from the spool to `document`.
  void copy(const SpooledPoints& points, KmlPathWriter& document);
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
  // The spooled text of `ahead`, in memory, from `from` on.
  static std::string_view aheadWhens(const TimedPaths& ahead, std::uint64_t from);
  static std::string_view aheadCoords(const TimedPaths& ahead, std::uint64_t from);
  // Adds the waiting warnings of the open path's points, which has a valid
  // time now.
  void addWaiting(WarningList& warnings);
  // Ahead: the times that the open path before the body kept in it.
  const KeptTimes& continuedKept() const { return continuedClosed_ ? continuedKept_ : kept_; }
  WarningKind noValidTimeKind() const {
    return output_ == TimeOutput::Track ? WarningKind::NoValidTime : WarningKind::TimeNotUsed;
  }

  const LabelTimeReader times_;
  const TimeOutput output_;
  const bool offsetGiven_;
  const std::string_view lineEnd_;
  // In memory, for bodies converted ahead; otherwise files.
  std::unique_ptr<MemorySpool> whensMemory_;
  std::unique_ptr<MemorySpool> coordsMemory_;
  // The conversion in pieces' own spools, spool_ the current of them.
  PathSpools* spools_ = nullptr;
  std::size_t currentSpool_ = 0;
  bool spoolTaken_ = false;  // the current holds points that wait to be copied
  PathSpool spool_;
  SpoolOutput whensOutput_;                // into spool_.whens
  SpoolOutput coordsOutput_;               // into spool_.coords
  std::unique_ptr<char[]> writerBuffers_;  // borrowed by the two writers
  std::optional<KmlPathWriter> whens_;     // through whensOutput_
  std::optional<KmlPathWriter> coords_;    // through coordsOutput_
  SpoolCopyBuffer copyBuffer_;
  UtcText utc_;

  // Where the open path's points begin in the spool: at its start, but for
  // a body converted ahead, which keeps every path's points in memory.
  std::uint64_t whensFrom_ = 0;
  std::uint64_t coordsFrom_ = 0;

  // Ahead: the open path went on from before the body; what the body's
  // first points, those of that path, made of it.
  bool ahead_ = false;
  bool assumedOpen_ = false;  // the body was taken to go on from an open path
  bool continued_ = false;    // the open path is that one
  bool continuedClosed_ = false;
  std::uint64_t continuedPoints_ = 0;
  // The times it kept in the body, kept from none, once it closed there.
  KeptTimes continuedKept_;
  std::uint64_t continuedWhensEnd_ = 0;  // its points' end in the spools
  std::uint64_t continuedCoordsEnd_ = 0;

  // The open path.
  bool open_ = false;
  std::string_view label1_;  // in labelCopies_, or ahead in the body
  std::string_view label2_;
  std::array<std::string, 2> labelCopies_;
  std::uint64_t line_ = 0;
  // A point has a valid time; ahead, the path that goes on from before the
  // body is taken to have one there.
  bool timed_ = false;
  // Its kept times; ahead, those of the path that goes on from before the
  // body are kept from none there.
  KeptTimes kept_;
  // Where the points with a valid time begin in the coordinates: those
  // before, kept in case no point has one, are left out once one has.
  std::uint64_t timedCoordsFrom_ = 0;

  // The points so far without a valid time, while the path has none: their
  // warnings wait. The lines of the first, as many as may be kept.
  std::uint64_t waiting_ = 0;
  std::size_t waitingWithLines_ = 0;
  std::array<std::uint64_t, WarningSink::kWithLines> waitingLines_{};
  // Ahead: the open path that went on from before the body had a valid time
  // at its first point there.
  bool continuedTimedFirst_ = false;

  LabelTime time_;  // of the point being added
  bool failed_ = false;
  bool timesWithoutZone_ = false;
};

template <typename LabelLine, typename LatitudeLine>
void TimedPaths::addPoint(const LogRecord& point, LabelLine labelLine, LatitudeLine latitudeLine,
                          WarningList& warnings) {
  const bool track = output_ == TimeOutput::Track;
  if (continued_) ++continuedPoints_;
  if (times_.read(point.label1, point.label2, time_)) {
    if (!time_.zoneGiven && !offsetGiven_) timesWithoutZone_ = true;
    if (continued_ && !kept_.any()) continuedTimedFirst_ = continuedPoints_ == 1;
    if (!timed_) {
      addWaiting(warnings);
      timed_ = true;
      timedCoordsFrom_ = coords_->written();
    }
    // A time gone backward is left out of the span, not out of the track.
    if (!kept_.keep(time_)) warnings.add(WarningKind::TimeBackward, labelLine);
    if (track) {
      char when[LabelTime::kMaxTextSize];
      whens_->writeWhen(std::string_view(when, utc_.write(time_, when)));
    }
  } else if (timed_) {
    warnings.add(noValidTimeKind(), labelLine);
    if (track) return;  // left out of the track
  } else {
    // Kept in case the path has no valid time, which only its close tells.
    if (waitingWithLines_ == waiting_ && waiting_ < waitingLines_.size() &&
        warnings.keepsLine(waitingWithLines_)) {
      waitingLines_[waitingWithLines_++] = labelLine();
    }
    ++waiting_;
  }
  const bool readable =
      track ? coords_->writeTrackPoint(point.latitude, point.longitude, point.rawAltitude)
            : coords_->writePoint(point.latitude, point.longitude, point.rawAltitude);
  if (!readable) warnings.add(WarningKind::UnreadableCoordinates, latitudeLine);
}

// The record loop's path handling of a timed document: its paths go
// through `paths`, which writes each into `document` once it closes.
class TimedPathHandling {
 public:
  TimedPathHandling(TimedPaths& paths, KmlPathWriter& document)
      : paths_(paths), document_(document) {}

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
  TimedPaths& paths_;
  KmlPathWriter& document_;
};

// The record loop of a timed document: hands every record the reader yields
// to `paths`, which writes each path into the writer once it closes. When
// `logEnds`, the log ends with the reader's part of it, and the last path is
// closed once it is read.
inline void convertTimedRecords(TrackLogReader& reader, KmlPathWriter& writer, TimedPaths& paths,
                                WarningList& warnings, bool logEnds) {
  TimedPathHandling handling(paths, writer);
  convertRecordsWith(reader, handling, warnings);
  if (logEnds && reader.status() == TrackLogReader::Status::End && !writer.failed()) {
    paths.closePath(writer, warnings);
  }
}

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_TIMED_PATHS_H_
