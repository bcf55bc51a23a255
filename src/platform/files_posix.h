#ifndef ORVATRACE_PLATFORM_FILES_POSIX_H_
#define ORVATRACE_PLATFORM_FILES_POSIX_H_

#include <sys/stat.h>

#include <system_error>

#include "platform/files.h"

// What the POSIX sources of files (files_posix.cc) share with those of the
// steps of a replacement (file_primitives_posix.cc).
namespace orvatrace::platform {

// The system's reason for the call that just failed: errno, as an error of
// the generic category.
std::error_code lastError();

// Whether two statuses are of the same file: the same device and inode.
inline bool sameFile(const struct stat& first, const struct stat& second) {
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace orvatrace::platform

#endif  // ORVATRACE_PLATFORM_FILES_POSIX_H_
