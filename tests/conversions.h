#ifndef ORVATRACE_TESTS_CONVERSIONS_H_
#define ORVATRACE_TESTS_CONVERSIONS_H_

#include <cstddef>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>

#include "frontend/piece_converter.h"
#include "frontend/run_converter.h"
#include "gpslog/track_log_reader.h"
#include "kml/kml_path_writer.h"

namespace orvatrace {

// What converting a log makes, without the document's head and style.
struct Conversion {
  std::string document;  // the paths and, after a whole conversion, the document's end
  std::string console;   // the warnings
  PieceOutcome outcome;
};

// The conversion in one go, by one reader and one writer: what every other
// way of converting must match.
inline Conversion convertAtOnce(const std::string& log,
                                std::size_t blockSize = TrackLogReader::kDefaultBlockSize) {
  std::istringstream in(log);
  std::ostringstream document, console;
  TrackLogReader reader(in, blockSize);
  KmlPathWriter writer(document, "\n");
  WarningReporter warnings(console, "t.log");
  convertRecords(reader, writer, warnings);
  warnings.finish();
  Conversion result;
  result.outcome.status = reader.status();
  result.outcome.errorLine = reader.errorLine();
  result.outcome.pathCount = writer.pathCount();
  if (reader.status() == TrackLogReader::Status::End) writer.finish();
  writer.flush();
  result.document = document.str();
  result.console = console.str();
  return result;
}

// The conversion by convertInPieces, into `document`; `document` is left
// out of the result.
inline Conversion convertPieceByPiece(std::istream& in, std::streambuf& document,
                                      const PieceOptions& options) {
  std::ostringstream console;
  WarningReporter warnings(console, "t.log");
  Conversion result;
  result.outcome = convertInPieces(in, document, "\n", warnings, options);
  warnings.finish();
  result.console = console.str();
  if (result.outcome.status == TrackLogReader::Status::End && !result.outcome.writeFailed) {
    std::ostream out(&document);
    KmlPathWriter writer(out, "\n");
    writer.continueAfter(result.outcome.pathCount);
    writer.finish();
  }
  return result;
}

inline Conversion convertInPieces(const std::string& log, const PieceOptions& options) {
  std::istringstream in(log);
  std::stringbuf document;
  Conversion result = convertPieceByPiece(in, document, options);
  result.document = document.str();
  return result;
}

}  // namespace orvatrace

#endif  // ORVATRACE_TESTS_CONVERSIONS_H_
