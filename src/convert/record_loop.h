#ifndef ORVATRACE_CONVERT_RECORD_LOOP_H_
#define ORVATRACE_CONVERT_RECORD_LOOP_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/warning_sink.h"
#include "gpslog/track_log_reader.h"
#include "kml/kml_path_writer.h"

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

// Warns of a record that the reader found faulty, at the line of its fault.
template <WarningKind kind>
void warnOfFault(TrackLogReader& reader, WarningList& warnings) {
  warnings.add(kind, [&] { return reader.faultLine(); });
}

// Hands every record the reader yields to the writer, until the log ends,
// the reader fails or a write fails; does not finish the document. A point
// before the first path start opens a path named by its own labels.
//
// Every record passes here, so the reader's next() and the writer's calls
// are compiled into the loop (flatten): since the timed paths call them too,
// a compiler would otherwise keep them apart, and a call each costs a
// quarter more work for an ordinary log.
[[gnu::flatten]] inline void convertRecords(TrackLogReader& reader, KmlPathWriter& writer,
                                            WarningList& warnings) {
  LogRecord record;
  while (!writer.failed() && reader.next(record)) {
    switch (record.kind) {
      case LogRecord::Kind::PathStart:
        writer.beginPath(record.label1, record.label2);
        break;
      case LogRecord::Kind::Point:
        if (!writer.pathOpen()) writer.beginPath(record.label1, record.label2);
        if (!writer.writePoint(record.latitude, record.longitude, record.rawAltitude)) {
          warnings.add(WarningKind::UnreadableCoordinates,
                       [&] { return reader.latitudeLine(record); });
        }
        break;
      case LogRecord::Kind::CutShort:
        warnOfFault<WarningKind::CutShort>(reader, warnings);
        break;
      case LogRecord::Kind::BadAltitude:
        warnOfFault<WarningKind::BadAltitude>(reader, warnings);
        break;
    }
  }
}

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_RECORD_LOOP_H_
