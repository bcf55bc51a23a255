#ifndef ORVATRACE_FRONTEND_RUN_CONVERTER_H_
#define ORVATRACE_FRONTEND_RUN_CONVERTER_H_

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace orvatrace {

enum ExitStatus : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// The whole run: `arguments` are those after the program's name. Returns the
// exit status. A single --help (or -h) or --version shows that text instead.
// The fixed texts go to `consoleOut`; a failure's detail, naming the file
// and the system's reason, to `consoleErrors`.
int runConverter(const std::vector<std::string>& arguments, std::istream& consoleIn,
                 std::ostream& consoleOut, std::ostream& consoleErrors);

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_RUN_CONVERTER_H_
