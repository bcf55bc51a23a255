#ifndef ORVATRACE_CONVERT_WARNING_SINK_H_
#define ORVATRACE_CONVERT_WARNING_SINK_H_

#include <cstddef>
#include <cstdint>

namespace orvatrace {

// The faults of a record: most leave it out of the document.
enum class WarningKind {
  CutShort,     // the log ends inside the record
  BadAltitude,  // a point whose altitude does not begin with an integer
  // A point whose latitude or longitude a KML reader cannot read as a
  // decimal number in range; written all the same, as it stands.
  UnreadableCoordinates,
  // In a timed document: a point whose labels hold no valid date and time,
  // in a path that has a valid time (left out of its gx:Track; in a
  // LineString with a TimeSpan, kept but not counted in the span); a point
  // whose time is earlier than one before it in its path (kept, its time
  // not counted in the span: see KeptTimes); a path without any valid time
  // (written without times, and its points without a warning each).
  NoValidTime,
  TimeNotUsed,
  TimeBackward,
  PathWithoutTime,
  // By a time zone's rules: a local time that a change of the clocks skips,
  // no valid time (left out of the track; in a LineString with a TimeSpan,
  // kept but not counted in the span).
  TimeSkipped,
  SkippedTimeNotUsed,
};

struct Warning {
  // From 1: the altitude's line, the latitude's for UnreadableCoordinates,
  // the first field's for CutShort and the time's, the first label's line,
  // the path's first record's for PathWithoutTime.
  std::uint64_t line;
  WarningKind kind;
};

// Where the conversion tells of the records it leaves out, in log order. The
// first kWithLines come one by one with their lines; of the rest, only how
// many there were, since working out a line costs a count of line feeds.
// Called by one thread at a time, the one whose turn it is to write.
class WarningSink {
 public:
  static constexpr std::size_t kWithLines = 10;

  virtual ~WarningSink() = default;
  virtual void warn(const Warning& warning) = 0;
  // `count` more warnings after those passed to warn().
  virtual void warnMore(std::uint64_t count) = 0;
  // Once, after the others: times of labels without a zone were taken as
  // UTC, no offset being given. Shown whatever the count before.
  virtual void warnTimesTakenAsUtc() = 0;
};

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_WARNING_SINK_H_
