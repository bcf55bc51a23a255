#ifndef ORVATRACE_GPSLOG_LOG_RECORD_H_
#define ORVATRACE_GPSLOG_LOG_RECORD_H_

#include <cstdint>
#include <string_view>

namespace orvatrace {

// One record of a GPS track log, as TrackLogReader yields it.
struct LogRecord {
  enum class Kind {
    PathStart,    // label1 label2 Start <ignored>: begins a new path
    Point,        // label1 label2 latitude longitude altitude
    CutShort,     // the log ended before the record was complete; nothing to write
    BadAltitude,  // a point whose fifth field does not begin with an integer
  };

  Kind kind = Kind::PathStart;
  std::string_view label1;
  std::string_view label2;
  std::string_view latitude;   // Point only: the log's text, never parsed
  std::string_view longitude;  // Point only: the log's text, never parsed
  // Point only: the integer the altitude field begins with, in hundredths, as
  // its decimal text: an optional '+' or '-' and at least one digit. Kept as
  // text so that values of any size are written exactly.
  std::string_view rawAltitude;
  // The line of a CutShort or BadAltitude record is the reader's to tell
  // (TrackLogReader::faultLine): counting lines is left until it is asked.
};

}  // namespace orvatrace

#endif  // ORVATRACE_GPSLOG_LOG_RECORD_H_
