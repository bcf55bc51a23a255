#ifndef ORVATRACE_FRONTEND_OUTCOME_REPORT_H_
#define ORVATRACE_FRONTEND_OUTCOME_REPORT_H_

#include <cstdint>
#include <istream>
#include <ostream>
#include <string_view>
#include <system_error>

#include "convert/convert_log.h"
#include "frontend/dialogue.h"
#include "frontend/document_file.h"
#include "frontend/log_file.h"
#include "frontend/spool_files.h"

namespace orvatrace {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailure = 1,
  kExitUsage = 2,
  // No status of its own: the document went to standard output, whose
  // reader has gone (`orvatrace ... - | head`), and nothing was said of it.
  // The program then ends as the system ends a writer to such a pipe
  // (platform::endForGoneReader), as the GNU tools do.
  kExitReaderGone = 141,
};

// The messages of a run that failed. Each failure shows a fixed text on the
// console (the caller's) and one line on `errors`, "orvatrace: <what>
// '<name>': <the system's reason>", naming the file or folder that failed.

// Writes "orvatrace: <action> '<name>': <the system's reason>" as one line.
void reportFailure(std::ostream& errors, std::string_view action, std::string_view name,
                   const std::error_code& error);

// The line for the step of `document`, named `name`, that failed: its
// creation, a write, its replacement of the old document, or the same in
// the temporary folder of the fallback.
void reportDocumentFailure(std::ostream& errors, const DocumentFile& document,
                           std::string_view name);

// Says why the dialogue stopped, `dialogue` being its result and
// `consoleIn` the input it read: the fixed text on `console`, and on
// `errors` the answer longer than the dialogue takes (its question and
// subject), or the system's reason for the failed read. Returns the exit
// status.
int reportDialogueStop(const DialogueResult& dialogue, const std::istream& consoleIn,
                       std::ostream& console, std::ostream& errors);

// The line for a KMZ promised below 4 GiB by its log's size that passed it,
// the log having grown as it was read.
void reportGrownLog(std::ostream& errors, std::string_view documentName);

// The files of a conversion that has ended, and their names as given.
struct ConvertedFiles {
  LogFile& log;
  DocumentFile& document;
  const SpoolFiles* spool;  // a timed document's, else none
  std::string_view logName;
  std::string_view documentName;
  bool toStandardOutput;  // the document is written there directly
};

// Shows what went wrong, if anything, once the conversion is over, and puts
// a complete document in place: `console` takes the fixed texts, `errors`
// the details. Returns the exit status.
int reportOutcome(const ConversionResult& result, ConvertedFiles files, std::ostream& console,
                  std::ostream& errors);

// Says that memory ran out: the fixed text on `console`, the reason on
// `errors`. Returns the exit status.
int reportMemoryError(std::ostream& console, std::ostream& errors);

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_OUTCOME_REPORT_H_
