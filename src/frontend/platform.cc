#include "frontend/platform.h"

#ifdef _WIN32

namespace orvatrace::platform {

// The C runtime keeps descriptors 0 to 2 for the standard streams even when
// they are closed, and there are no signals for a closed pipe.
void prepareStandardStreams() {}

}  // namespace orvatrace::platform

#else

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace orvatrace::platform {

void prepareStandardStreams() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    // open() takes the lowest free descriptor, which is this one. Read-only,
    // so that input is at its end and writes still fail as on a closed one.
    if (fcntl(descriptor, F_GETFD) == -1) open("/dev/null", O_RDONLY);
  }
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace orvatrace::platform

#endif
