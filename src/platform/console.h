#ifndef ORVATRACE_PLATFORM_CONSOLE_H_
#define ORVATRACE_PLATFORM_CONSOLE_H_

#include <filesystem>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The standard streams, the command line and the names of files. The rest
// of the program works in UTF-8 strings and the standard streams; Windows
// hands over and takes names and console text as UTF-16, which is turned
// into UTF-8 and back here. Elsewhere names and the terminal are bytes in
// the user's own encoding and pass unchanged. One implementation per system:
// console_posix.cc, console_windows.cc.
namespace orvatrace::platform {

// Makes the standard streams safe to use before any file is opened: a closed
// standard input, output or error is held by the null device, read-only, so
// that no file the program opens can take its place (input is then at its
// end, and writes fail as they did); and a console or a pipe that goes
// away, or a file-size limit, makes writes fail rather than ending the
// process, so that the run can end in order, leaving no stray file.
void prepareStandardStreams();

// Ends the program as the system ends one that writes to a pipe whose reader
// has gone, once the run has ended in order: on Linux by SIGPIPE, its
// default action restored, which a shell reports as status 141. Windows has
// no such signal: returns 1, the status to exit with.
int endForGoneReader();

// The command-line arguments after the program's name.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The path of the file that `name`, an argument, names.
std::filesystem::path filePath(std::string_view name);
// The name of `path` as text, as filePath takes it.
std::string nameText(const std::filesystem::path& path);

// Where the time zone database is unless TZDIR says: the system's,
// /usr/share/zoneinfo; on Windows, which has none of TZif files, the
// zoneinfo folder beside the program, which its zip carries.
std::filesystem::path timeZoneFolder();

// Whether `argument` asks for help in the platform's own way ("/?" on
// Windows), besides --help and -h.
bool isPlatformHelpOption(std::string_view argument);

// While it lives, the standard streams carry UTF-8 text. On Windows a
// console is read and written through its UTF-16 functions, whatever its
// code page, and Ctrl-Z (then Enter) ends the input where it is typed; a file
// or a pipe is read and written as bytes (standard input in binary mode, so
// that no byte ends it early), output with CR LF line ends as before.
// Elsewhere the streams stay as they are.
class Utf8Console {
 public:
  Utf8Console();
  ~Utf8Console();
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  struct Buffers;
  std::unique_ptr<Buffers> buffers_;
};

// The system's reason for the failed read of `buffer`, when it is the
// console as Utf8Console reads it; none for any other buffer.
std::error_code consoleReadError(const std::streambuf* buffer);

// When the console window is the program's alone, as when it was started
// from Explorer (the window then closes the moment the program ends), shows
// `prompt` on `out` and waits until the user presses Enter. Elsewhere, and
// when either standard stream is not the console, does nothing.
void holdOwnConsoleWindow(std::ostream& out, std::string_view prompt);

}  // namespace orvatrace::platform

#endif  // ORVATRACE_PLATFORM_CONSOLE_H_
