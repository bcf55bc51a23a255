#ifndef ORVATRACE_FRONTEND_RUN_CONVERTER_H_
#define ORVATRACE_FRONTEND_RUN_CONVERTER_H_

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/console_texts.h"
#include "gpslog/track_log_reader.h"
#include "kml/kml_path_writer.h"

namespace orvatrace {

enum ExitStatus : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// Reports faulty records as "Warning: <log>:<line>: <problem>", one line each.
// After the first kShown, it only counts them and says how many at finish().
class WarningReporter {
 public:
  static constexpr int kShown = 10;

  WarningReporter(std::ostream& out, std::string_view logName) : out_(out), logName_(logName) {}
  void report(std::uint64_t line, std::string_view problem);
  // Counts warnings that come after ones already reported and are not shown.
  void countUnshown(std::uint64_t count) { count_ += count; }
  void finish();

 private:
  std::ostream& out_;
  std::string_view logName_;
  std::uint64_t count_ = 0;
};

// One line of console input without its line end (and a CR before it).
// Empty when the input has ended.
std::string readAnswer(std::istream& in);

// Asks the five questions and writes the document's name, description and
// style. Returns false, having stopped, when an answer could not be read.
bool runDialogue(std::istream& in, std::ostream& out, KmlPathWriter& writer);

// Hands every record of the log to the writer, until the log ends, the
// reader fails or a write fails. A point before the first path start opens
// a path named by its own labels. Does not finish the document. `warnings`
// is a WarningReporter or anything else with its report().
template <typename Warnings>
void convertRecords(TrackLogReader& reader, KmlPathWriter& writer, Warnings& warnings) {
  LogRecord record;
  while (!writer.failed() && reader.next(record)) {
    switch (record.kind) {
      case LogRecord::Kind::PathStart:
        writer.beginPath(record.label1, record.label2);
        break;
      case LogRecord::Kind::Point:
        if (!writer.pathOpen()) writer.beginPath(record.label1, record.label2);
        writer.writePoint(record.latitude, record.longitude, record.rawAltitude);
        break;
      case LogRecord::Kind::CutShort:
        warnings.report(record.line, texts::kCutShortWarning);
        break;
      case LogRecord::Kind::BadAltitude:
        warnings.report(record.line, texts::kBadAltitudeWarning);
        break;
    }
  }
}

// The whole run: `arguments` are those after the program's name. Returns the
// exit status. A single --help (or -h) or --version shows that text instead.
int runConverter(const std::vector<std::string>& arguments, std::istream& consoleIn,
                 std::ostream& consoleOut);

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_RUN_CONVERTER_H_
