#ifndef ORVATRACE_FRONTEND_PLATFORM_H_
#define ORVATRACE_FRONTEND_PLATFORM_H_

#include <string_view>

// The one place that knows which platform the program runs on.
namespace orvatrace::platform {

// The line end of text files. The document is written as binary, so the
// writer is given this to write.
#ifdef _WIN32
inline constexpr std::string_view kTextLineEnd = "\r\n";
#else
inline constexpr std::string_view kTextLineEnd = "\n";
#endif

// Makes the standard streams safe to use before any file is opened: a closed
// standard input, output or error is held by the null device, read-only, so
// that no file the program opens can take its place (input is then at its
// end, and writes fail as they did); and a console that goes away makes
// writes fail rather than ending the process.
void prepareStandardStreams();

}  // namespace orvatrace::platform

#endif  // ORVATRACE_FRONTEND_PLATFORM_H_
