#ifndef ORVATRACE_PLATFORM_FILES_WINDOWS_H_
#define ORVATRACE_PLATFORM_FILES_WINDOWS_H_

#include <windows.h>

#include <system_error>

#include "platform/files.h"

// What the Windows sources of files (files_windows.cc) share with those of
// the steps of a replacement (file_primitives_windows.cc).
namespace orvatrace::platform {

// The C runtime's reason for the call that just failed: errno, as an error
// of the generic category.
std::error_code lastErrno();
// The system's error `code`; one that has a C counterpart becomes that, so
// that the reasons read as on every other platform.
std::error_code windowsError(DWORD code);
// windowsError of the system's reason for the call that just failed.
std::error_code lastWindowsError();
// Makes `handle` a descriptor of the C runtime, `file`; closes the handle
// when that fails.
std::error_code adopt(HANDLE handle, FileDescriptor& file);

}  // namespace orvatrace::platform

#endif  // ORVATRACE_PLATFORM_FILES_WINDOWS_H_
