#ifndef ORVATRACE_CONVERT_TIMED_PATHS_H_
#define ORVATRACE_CONVERT_TIMED_PATHS_H_

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "convert/record_loop.h"
#include "gpslog/label_time.h"
#include "gpslog/log_record.h"
#include "kml/kml_path_writer.h"

namespace orvatrace {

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

// Where the open path's points wait until the path closes, when the head of
// its Placemark (its TimeSpan, or whether it is a gx:Track at all) is
// known: its whens and its coordinates, in two files of their own, each
// written and read from its start again for every path. Borrowed streams,
// which report failures by their state.
struct PathSpool {
  std::iostream* whens = nullptr;
  std::iostream* coords = nullptr;
};

// Writes paths with the times of their points' labels: each path's points
// wait in the spool until it closes, and then go into the document after
// the head that they decide.
//
// With Track, a point whose labels hold no valid time is left out, with a
// warning; a point earlier than the one before it in its path stays, with a
// warning; a path without any valid time is written as a LineString of all
// its points, with a warning at its line. With Span, every point stays, and
// the TimeSpan is that of the valid times, the warnings the same.
//
// Used by one thread at a time, in log order; the document writer's form
// must be timedForm().
class TimedPaths {
 public:
  TimedPaths(const TimeOptions& options, const PathSpool& spool, std::string_view lineEnd);
  TimedPaths(const TimedPaths&) = delete;
  TimedPaths& operator=(const TimedPaths&) = delete;

  // Closes the open path, if any, into `document`, and opens the next, its
  // labels copied, its first record on `line`.
  void beginPath(std::string_view label1, std::string_view label2, std::uint64_t line,
                 KmlPathWriter& document, WarningList& warnings);
  bool pathOpen() const { return open_; }

  // Adds a point to the open path. `labelLine()` and `latitudeLine()` give
  // the lines of its first label and its latitude, for its warnings.
  template <typename LabelLine, typename LatitudeLine>
  void addPoint(const LogRecord& point, LabelLine labelLine, LatitudeLine latitudeLine,
                WarningList& warnings);

  // Writes the open path, if any, into `document`; none is open then.
  void closePath(KmlPathWriter& document, WarningList& warnings);

  // True once a write to the spool, or a read from it, has failed.
  bool failed() const { return failed_ || whens_.failed() || coords_.failed(); }
  // Whether a point's time had no zone of its own and no offset was given:
  // such times are taken as UTC.
  bool timesWithoutZone() const { return timesWithoutZone_; }

 private:
  // Copies bytes `from` to `to` of `spooled` to `document`; with `asLine`,
  // gx:coord lines become a LineString's coordinate lines.
  void copy(std::iostream& spooled, std::uint64_t from, std::uint64_t to, KmlPathWriter& document,
            bool asLine);
  void rewind();

  const LabelTimeReader times_;
  const TimeOutput output_;
  const bool offsetGiven_;
  PathSpool spool_;
  KmlPathWriter whens_;   // to spool_.whens
  KmlPathWriter coords_;  // to spool_.coords
  static constexpr std::size_t kCopySize = std::size_t{1} << 16;
  std::unique_ptr<char[]> copyBuffer_;  // kCopySize bytes read, then kCopySize written
  UtcText utc_;

  // The open path.
  bool open_ = false;
  std::string label1_;
  std::string label2_;
  std::uint64_t line_ = 0;
  bool timed_ = false;  // a point has a valid time
  LabelTime first_;
  LabelTime last_;
  // Where the points with a valid time begin in the coordinates: those
  // before, kept in case no point has one, are left out once one has.
  std::uint64_t timedCoordsFrom_ = 0;

  LabelTime time_;  // of the point being added
  bool failed_ = false;
  bool timesWithoutZone_ = false;
};

template <typename LabelLine, typename LatitudeLine>
void TimedPaths::addPoint(const LogRecord& point, LabelLine labelLine, LatitudeLine latitudeLine,
                          WarningList& warnings) {
  const bool track = output_ == TimeOutput::Track;
  if (times_.read(point.label1, point.label2, time_)) {
    if (!time_.zoneGiven && !offsetGiven_) timesWithoutZone_ = true;
    if (!timed_) {
      timed_ = true;
      first_ = time_;
      timedCoordsFrom_ = coords_.written();
    } else if (compareTimes(time_, last_) < 0) {
      warnings.add(WarningKind::TimeBackward, labelLine);
    }
    last_ = time_;
    if (track) {
      char when[LabelTime::kMaxTextSize];
      whens_.writeWhen(std::string_view(when, utc_.write(time_, when)));
    }
  } else {
    warnings.add(WarningKind::NoValidTime, labelLine);
    if (track && timed_) return;  // left out of the track
  }
  const bool readable =
      track ? coords_.writeTrackPoint(point.latitude, point.longitude, point.rawAltitude)
            : coords_.writePoint(point.latitude, point.longitude, point.rawAltitude);
  if (!readable) warnings.add(WarningKind::UnreadableCoordinates, latitudeLine);
}

// convertRecords for a timed document: hands every record the reader yields
// to `paths` and the writer. When `logEnds`, the log ends with the reader's
// part of it, and the last path is closed once it is read.
inline void convertTimedRecords(TrackLogReader& reader, KmlPathWriter& writer, TimedPaths& paths,
                                WarningList& warnings, bool logEnds) {
  LogRecord record;
  while (!writer.failed() && !paths.failed() && reader.next(record)) {
    switch (record.kind) {
      case LogRecord::Kind::PathStart:
        paths.beginPath(record.label1, record.label2, reader.labelLine(record), writer, warnings);
        break;
      case LogRecord::Kind::Point:
        if (!paths.pathOpen()) {
          paths.beginPath(record.label1, record.label2, reader.labelLine(record), writer,
                          warnings);
        }
        paths.addPoint(
            record, [&] { return reader.labelLine(record); },
            [&] { return reader.latitudeLine(record); }, warnings);
        break;
      case LogRecord::Kind::CutShort:
        warnings.add(WarningKind::CutShort, [&] { return reader.faultLine(); });
        break;
      case LogRecord::Kind::BadAltitude:
        warnings.add(WarningKind::BadAltitude, [&] { return reader.faultLine(); });
        break;
    }
  }
  if (logEnds && reader.status() == TrackLogReader::Status::End && !writer.failed()) {
    paths.closePath(writer, warnings);
  }
}

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_TIMED_PATHS_H_
