#ifndef ORVATRACE_CONVERT_RECORD_LOOP_H_
#define ORVATRACE_CONVERT_RECORD_LOOP_H_

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/warning_sink.h"
#include "gpslog/log_record.h"
#include "gpslog/track_log_reader.h"

namespace orvatrace {

// The warnings of one conversion until they can be passed on: the first
// few with their lines, as many as may yet be shown, and a count of the rest.
class WarningList {
 public:
  WarningList() { kept_.reserve(WarningSink::kWithLines); }

  // Adds a warning of `kind`. `lineOf()` gives its line, and is called only
  // for a warning that is kept with it.
  template <typename LineOf>
  void add(WarningKind kind, LineOf lineOf) {
    if (kept_.size() < room_) {
      kept_.push_back({lineOf(), kind});
    } else {
      ++unkept_;
    }
  }

  // Whether a warning added now, after `waiting` more, would keep its line.
  bool keepsLine(std::size_t waiting) const { return kept_.size() + waiting < room_; }
  // Adds `count` warnings whose lines are not kept.
  void addWithoutLines(std::uint64_t count) { unkept_ += count; }

  // Passes the warnings on to `sink`, their lines after `linesBefore`, as
  // the next after `passed` warnings passed on before; adds to `passed`.
  void passOn(WarningSink& sink, std::uint64_t linesBefore, std::uint64_t& passed) const;

  // Empties the list, which is to keep the lines of the first `room`
  // warnings: at least as many as may be shown when it is passed on.
  void clear(std::size_t room = WarningSink::kWithLines) {
    kept_.clear();
    unkept_ = 0;
    room_ = room;
  }

 private:
  std::vector<Warning> kept_;  // lines counted from the start of the conversion's input
  std::uint64_t unkept_ = 0;
  std::size_t room_ = WarningSink::kWithLines;
};

// What the record loop hands a document's paths to: the sink itself
// (PlainPaths) or a timed document's paths (TimedPathHandling, in
// timed_paths.h). failed() stops the loop; beginPath() opens a path at a
// path start, or at a point while none is open, closing the open one;
// addPoint() adds a point to the open path. Each adds the warnings of what
// it was handed, their lines asked of the reader. Called for every record,
// so none of them is virtual: the loop is compiled for each.
template <typename Paths>
concept PathHandling = requires(Paths& paths, const LogRecord& record, TrackLogReader& reader,
                                WarningList& warnings) {
  { paths.failed() } -> std::same_as<bool>;
  { paths.pathOpen() } -> std::same_as<bool>;
  paths.beginPath(record, reader, warnings);
  paths.addPoint(record, reader, warnings);
};

// The paths of a plain document, written by the document's sink as they
// come.
template <typename Sink>
class PlainPaths {
 public:
  explicit PlainPaths(Sink& sink) : sink_(sink) {}

  bool failed() const { return sink_.failed(); }
  bool pathOpen() const { return sink_.pathOpen(); }
  void beginPath(const LogRecord& record, TrackLogReader&, WarningList&) {
    sink_.beginPath(record.label1, record.label2);
  }
  void addPoint(const LogRecord& point, TrackLogReader& reader, WarningList& warnings) {
    if (!sink_.writePoint(point.latitude, point.longitude, point.rawAltitude)) {
      warnings.add(WarningKind::UnreadableCoordinates, [&] { return reader.latitudeLine(point); });
    }
  }

 private:
  Sink& sink_;
};

// The record loop: hands every record the reader yields to `paths`, until
// the log ends, the reader fails or `paths` fails, and warns of the records
// the reader found faulty, at the lines of their faults. A point before the
// first path start opens a path named by its own labels. Closes no path
// that is open at the end.
//
// Every record passes here, so the reader's next() and the paths' calls are
// compiled into the loop (flatten): the reader is shared by every form of
// document, and a compiler would otherwise keep its calls apart, which
// costs a quarter more work for an ordinary log.
template <PathHandling Paths>
[[gnu::flatten]] void convertRecords(TrackLogReader& reader, Paths& paths, WarningList& warnings) {
  const auto faultLine = [&] { return reader.faultLine(); };
  LogRecord record;
  while (!paths.failed() && reader.next(record)) {
    switch (record.kind) {
      case LogRecord::Kind::PathStart:
        paths.beginPath(record, reader, warnings);
        break;
      case LogRecord::Kind::Point:
        if (!paths.pathOpen()) paths.beginPath(record, reader, warnings);
        paths.addPoint(record, reader, warnings);
        break;
      case LogRecord::Kind::CutShort:
        warnings.add(WarningKind::CutShort, faultLine);
        break;
      case LogRecord::Kind::BadAltitude:
        warnings.add(WarningKind::BadAltitude, faultLine);
        break;
    }
  }
}

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_RECORD_LOOP_H_
