#include "platform/files_windows.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/wide_text.h"

namespace orvatrace::platform {
namespace {

// What a write to a pipe whose reader has gone fails with: the pipe being
// closed, or already closed (Wine says the latter).
bool isPipeWithoutReader(DWORD code) {
  return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace

std::error_code lastErrno() { return {errno, std::generic_category()}; }

std::error_code windowsError(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return {ENOENT, std::generic_category()};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return {EACCES, std::generic_category()};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return {ENOSPC, std::generic_category()};
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return {EEXIST, std::generic_category()};
    default:
      return {static_cast<int>(code), std::system_category()};
  }
}

std::error_code lastWindowsError() { return windowsError(GetLastError()); }

std::error_code adopt(HANDLE handle, FileDescriptor& file) {
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (descriptor < 0) {
    const std::error_code error = lastErrno();
    CloseHandle(handle);
    return error;
  }
  file = FileDescriptor(descriptor);
  return {};
}

const std::string_view kTextLineEnd = "\r\n";

std::string reasonText(const std::error_code& error) {
  if (error.category() != std::system_category()) return error.message();
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = toUtf8(std::wstring_view(text, length));
  LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason.empty() ? "error " + std::to_string(error.value()) : reason;
}

std::error_code FileDescriptor::close() {
  if (descriptor_ < 0) return {};
  const int result = _close(std::exchange(descriptor_, -1));
  return result == 0 ? std::error_code() : lastErrno();
}

std::error_code writeAll(int descriptor, const char* bytes, std::size_t size) {
  while (size > 0) {
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    // The C runtime takes a pipe whose reader has gone for EINVAL; the
    // system's own code tells it apart.
    SetLastError(ERROR_SUCCESS);
    const int written = _write(descriptor, bytes, chunk);
    if (written < 0 && isPipeWithoutReader(GetLastError())) {
      return std::make_error_code(std::errc::broken_pipe);
    }
    if (written <= 0) return written < 0 ? lastErrno() : std::make_error_code(std::errc::io_error);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

std::size_t readSome(int descriptor, char* bytes, std::size_t size, std::error_code& error) {
  const int read =
      _read(descriptor, bytes, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
  if (read < 0) {
    error = lastErrno();
    return 0;
  }
  return static_cast<std::size_t>(read);
}

std::error_code createScratchFile(const std::filesystem::path& folder, FileDescriptor& file) {
  for (int tries = 1;; ++tries) {
    std::random_device random;
    const std::uint64_t number = (std::uint64_t{random()} << 32) ^ random();
    const std::filesystem::path path = folder / (".orvatrace-" + std::to_string(number) + ".spool");
    // Shared with no one, and removed by the system once its handle closes,
    // also when the process is killed.
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return adopt(handle, file);
    const DWORD code = GetLastError();
    if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || tries == 16) {
      return windowsError(code);
    }
  }
}

std::error_code writeAt(int descriptor, const char* bytes, std::size_t size, std::uint64_t offset) {
  if (_lseeki64(descriptor, static_cast<__int64>(offset), SEEK_SET) < 0) return lastErrno();
  return writeAll(descriptor, bytes, size);
}

std::size_t readAt(int descriptor, char* bytes, std::size_t size, std::uint64_t offset,
                   std::error_code& error) {
  if (_lseeki64(descriptor, static_cast<__int64>(offset), SEEK_SET) < 0) {
    error = lastErrno();
    return 0;
  }
  std::size_t done = 0;
  while (done < size) {
    const std::size_t got = readSome(descriptor, bytes + done, size - done, error);
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::error_code openForReading(const std::filesystem::path& path, FileDescriptor& file) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return {EISDIR, std::generic_category()};
  const int descriptor = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) return lastErrno();
  file = FileDescriptor(descriptor);
  return {};
}

namespace {

bool sameFileInformation(HANDLE first, HANDLE second) {
  BY_HANDLE_FILE_INFORMATION one, other;
  return GetFileInformationByHandle(first, &one) && GetFileInformationByHandle(second, &other) &&
         one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

HANDLE handleOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

}  // namespace

bool isStandardInput(int descriptor) {
  return sameFileInformation(handleOf(kStandardInput), handleOf(descriptor));
}

std::optional<std::uint64_t> regularFileSize(int descriptor) {
  const HANDLE file = handleOf(descriptor);
  LARGE_INTEGER size;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::error_code duplicateStandard(int standard, FileDescriptor& file) {
  file = FileDescriptor(_dup(standard));
  if (!file.isOpen()) return lastErrno();
  // The copy would write LF as CR LF, as standard output's text mode does.
  _setmode(file.get(), _O_BINARY);
  return {};
}

bool isSameFile(int descriptor, const std::filesystem::path& path) {
  // Opened for no access, which any file allows, whoever holds it open.
  const HANDLE named =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool same = sameFileInformation(handleOf(descriptor), named);
  CloseHandle(named);
  return same;
}

bool isSameFile(int descriptor, int other) {
  return sameFileInformation(handleOf(descriptor), handleOf(other));
}

}  // namespace orvatrace::platform
