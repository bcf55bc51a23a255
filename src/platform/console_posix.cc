#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/console.h"

// Names and the terminal are bytes, passed unchanged.
namespace orvatrace::platform {

void prepareStandardStreams() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    // open() takes the lowest free descriptor, which is this one. Read-only,
    // so that input is at its end and writes still fail as on a closed one.
    if (fcntl(descriptor, F_GETFD) == -1) open("/dev/null", O_RDONLY);
  }
  signal(SIGPIPE, SIG_IGN);
  // A write past a file-size limit then fails with EFBIG.
  signal(SIGXFSZ, SIG_IGN);
}

int endForGoneReader() {
  // No text waits to be written: the console's streams hand on each text
  // at once.
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
  raise(SIGPIPE);
  return 1;  // not reached: the default action ends the process
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::filesystem::path filePath(std::string_view name) { return std::filesystem::path(name); }

std::string nameText(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path timeZoneFolder() { return "/usr/share/zoneinfo"; }

bool isPlatformHelpOption(std::string_view) { return false; }

struct Utf8Console::Buffers {};

Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() = default;

std::error_code consoleReadError(const std::streambuf*) { return {}; }

void holdOwnConsoleWindow(std::ostream&, std::string_view) {}

}  // namespace orvatrace::platform
