#ifndef ORVATRACE_PLATFORM_FILES_POSIX_H_
#define ORVATRACE_PLATFORM_FILES_POSIX_H_

#include <system_error>

#include "platform/files.h"

// What the POSIX sources of files (files_posix.cc) share with those of the
// steps of a replacement (file_primitives_posix.cc).
namespace orvatrace::platform {

// The system's reason for the call that just failed: errno, as an error of
// the generic category.
std::error_code lastError();

}  // namespace orvatrace::platform

#endif  // ORVATRACE_PLATFORM_FILES_POSIX_H_
