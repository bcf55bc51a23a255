#ifndef ORVATRACE_TESTS_CONVERSIONS_H_
#define ORVATRACE_TESTS_CONVERSIONS_H_

#include <cstddef>
#include <cstdint>
#include <istream>
#include <sstream>
#include <string>

#include "convert/convert_log.h"
#include "convert/record_loop.h"
#include "frontend/warning_reporter.h"
#include "gpslog/track_log_reader.h"
#include "kml/kml_path_writer.h"

namespace orvatrace {

// What converting a log makes, without the document's head and style.
struct Conversion {
  std::string document;  // the paths and, after a whole conversion, the document's end
  std::string console;   // the warnings
  ConversionResult result;
};

// The conversion in one go, by one reader and one writer: what every other
// way of converting must match.
inline Conversion convertAtOnce(const std::string& log,
                                std::size_t blockSize = TrackLogReader::kDefaultBlockSize) {
  std::istringstream in(log);
  std::ostringstream document, console;
  TrackLogReader reader(in, blockSize);
  KmlPathWriter writer(document, "\n");
  WarningList list;
  convertRecords(reader, writer, list);
  WarningReporter warnings(console, "t.log");
  std::uint64_t passed = 0;
  list.passOn(warnings, 0, passed);
  warnings.finish();
  Conversion conversion;
  conversion.result.pathCount = writer.pathCount();
  switch (reader.status()) {
    case TrackLogReader::Status::ReadError:
      conversion.result.status = ConversionStatus::ReadError;
      break;
    case TrackLogReader::Status::FieldTooLong:
      conversion.result.status = ConversionStatus::FieldTooLong;
      conversion.result.errorLine = reader.errorLine();
      break;
    case TrackLogReader::Status::Ok:
    case TrackLogReader::Status::End:
      writer.finish();
      break;
  }
  writer.flush();
  conversion.document = document.str();
  conversion.console = console.str();
  return conversion;
}

// The conversion by convertLog, into `document`; `document` is left out of
// the result.
inline Conversion convertLogInto(std::istream& in, std::ostream& document,
                                 const ConversionOptions& options) {
  std::ostringstream console;
  WarningReporter warnings(console, "t.log");
  KmlPathWriter writer(document, "\n");
  Conversion conversion;
  conversion.result = convertLog(in, writer, warnings, options);
  warnings.finish();
  conversion.console = console.str();
  return conversion;
}

inline Conversion convertLogInPieces(const std::string& log, const ConversionOptions& options) {
  std::istringstream in(log);
  std::ostringstream document;
  Conversion conversion = convertLogInto(in, document, options);
  conversion.document = document.str();
  return conversion;
}

}  // namespace orvatrace

#endif  // ORVATRACE_TESTS_CONVERSIONS_H_
