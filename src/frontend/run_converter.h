#ifndef ORVATRACE_FRONTEND_RUN_CONVERTER_H_
#define ORVATRACE_FRONTEND_RUN_CONVERTER_H_

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/outcome_report.h"

namespace orvatrace {

// The whole run: `arguments` are those after the program's name, read as
// readOptions reads them. Returns the exit status, or kExitReaderGone.
// --help (or -h) or --version, wherever it stands, shows that text instead.
// The banner, the questions and the fixed texts go to `consoleOut`;
// diagnostics (a wrong option, a failure's detail naming the file and the
// system's reason, the warnings about the log and the answers) to
// `consoleErrors`.
//
// The log "-" is standard input, allowed only when all five answers are
// options. The document "-", and any name of the file that standard output
// writes, is standard output, written there directly; the banner, the
// questions and the fixed texts then go to `consoleErrors` too, so that
// standard output holds the document alone.
int runConverter(const std::vector<std::string>& arguments, std::istream& consoleIn,
                 std::ostream& consoleOut, std::ostream& consoleErrors);

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_RUN_CONVERTER_H_
