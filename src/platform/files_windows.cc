#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "platform/file_primitives.h"
#include "platform/files.h"
#include "platform/wide_text.h"

namespace orvatrace::platform {
namespace {

std::error_code lastErrno() { return {errno, std::generic_category()}; }

// The system's error codes that have a C counterpart become that, so that
// the reasons read as on every other platform.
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

// What a write to a pipe whose reader has gone fails with: the pipe being
// closed, or already closed (Wine says the latter).
bool isPipeWithoutReader(DWORD code) {
  return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED;
}

// A handle that the C runtime takes over; closed when that fails.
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

// The temporary file that the console's Ctrl-C and close events remove.
// The file is open for deletion, so deleting it while it is written only
// marks it; it goes when the process ends.
constexpr std::size_t kRemovalCapacity = 32768;
wchar_t removalName[kRemovalCapacity];
std::atomic<bool> removalSet{false};

// Whether the console's events are held (holdInterrupts), and whether one
// has come and ends the process, both under interruptLock.
SRWLOCK interruptLock = SRWLOCK_INIT;
CONDITION_VARIABLE interruptsReleased = CONDITION_VARIABLE_INIT;
bool interruptsHeld = false;
bool interrupted = false;

// Runs on a thread of its own: an event that comes while the events are
// held waits for their release.
BOOL WINAPI removeOnConsoleEvent(DWORD) {
  AcquireSRWLockExclusive(&interruptLock);
  while (interruptsHeld) {
    SleepConditionVariableSRW(&interruptsReleased, &interruptLock, INFINITE, 0);
  }
  interrupted = true;
  if (removalSet.exchange(false)) DeleteFileW(removalName);
  ReleaseSRWLockExclusive(&interruptLock);
  return FALSE;  // and on to the default handler, which ends the process
}

}  // namespace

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

bool isStandardInput(int descriptor) {
  BY_HANDLE_FILE_INFORMATION input, log;
  const auto handle = [](int d) { return reinterpret_cast<HANDLE>(_get_osfhandle(d)); };
  return GetFileInformationByHandle(handle(0), &input) &&
         GetFileInformationByHandle(handle(descriptor), &log) &&
         input.dwVolumeSerialNumber == log.dwVolumeSerialNumber &&
         input.nFileIndexHigh == log.nFileIndexHigh && input.nFileIndexLow == log.nFileIndexLow;
}

std::optional<std::uint64_t> regularFileSize(int descriptor) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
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

namespace {

bool sameFileInformation(HANDLE first, HANDLE second) {
  BY_HANDLE_FILE_INFORMATION one, other;
  return GetFileInformationByHandle(first, &one) && GetFileInformationByHandle(second, &other) &&
         one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

HANDLE handleOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

}  // namespace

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

// ---- The steps of a replacement ---------------------------------------------

// NUL, CON and the like are opened by name, as openExisting does.
std::error_code openDevice(const std::filesystem::path&, FileDescriptor&, bool& opened) {
  opened = false;
  return {};
}

// Files are named by their paths: the folder's is kept.
std::error_code Folder::open(const std::filesystem::path& path) {
  path_ = path;
  return {};
}

// A file on a disk is named by its final path, symbolic links and
// junctions followed; a device (NUL, CON) and a file that is not there yet
// by the path as it is.
std::error_code followLinks(const std::filesystem::path& path, std::filesystem::path& target) {
  target = path;
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    constexpr DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    std::wstring final(GetFinalPathNameByHandleW(handle, nullptr, 0, kFlags), L'\0');
    const DWORD length =
        GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), kFlags);
    if (length > 0 && length < final.size()) {
      final.resize(length);
      target = std::move(final);
    }
  }
  CloseHandle(handle);
  return {};
}

std::error_code openExisting(const Folder& folder, const std::filesystem::path& name,
                             FileDescriptor& file, ExistingFile& found) {
  found = ExistingFile::Absent;
  const std::filesystem::path path = folder.path() / name;
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return {};
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return {EISDIR, std::generic_category()};
    return code == ERROR_PATH_NOT_FOUND ? std::error_code() : windowsError(code);
  }
  // NUL, CON and the like are written as they are.
  const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  if (const std::error_code error = adopt(handle, file)) return error;
  found = disk ? ExistingFile::Regular : ExistingFile::Other;
  return {};
}

bool createUnnamed(const Folder&, FileDescriptor&) { return false; }

std::error_code linkUnnamed(const FileDescriptor&, const Folder&, const std::filesystem::path&) {
  return std::make_error_code(std::errc::function_not_supported);
}

// The folder's permissions hold; the temporary folder is the user's own.
std::error_code createExclusive(const Folder& folder, const std::filesystem::path& name, Readers,
                                FileDescriptor& file) {
  const std::filesystem::path path = folder.path() / name;
  const HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastWindowsError();
  const std::error_code error = adopt(handle, file);
  if (error) DeleteFileW(path.c_str());
  return error;
}

std::error_code renameOver(const Folder& folder, const std::filesystem::path& from,
                           const std::filesystem::path& to) {
  return MoveFileExW((folder.path() / from).c_str(), (folder.path() / to).c_str(),
                     MOVEFILE_REPLACE_EXISTING)
             ? std::error_code()
             : lastWindowsError();
}

void removeFile(const Folder& folder, const std::filesystem::path& name) noexcept {
  DeleteFileW((folder.path() / name).c_str());
}

// removeUnlessHeld removes no file that a process holds open: a copy of
// the handle keeps it open.
std::error_code lockFile(const FileDescriptor& file, FileDescriptor& lock) {
  lock = FileDescriptor(_dup(file.get()));
  return lock.isOpen() ? std::error_code() : lastErrno();
}

// No other process removes a file that this one holds open.
bool namesFile(const Folder&, const std::filesystem::path&, const FileDescriptor&) { return true; }

// Opened shared with no one, which a file that any process holds open
// refuses, and removed when the handle closes.
void removeUnlessHeld(const Folder& folder, const std::filesystem::path& name) noexcept {
  const HANDLE handle =
      CreateFileW((folder.path() / name).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

// Windows has no sticky folders.
bool canReplace(const Folder&, const FileDescriptor&) { return true; }

std::error_code systemTemporaryFolder(std::filesystem::path& folder) {
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, path);
  if (length == 0 || length > MAX_PATH) return lastWindowsError();
  folder = std::wstring(path, length);
  return {};
}

// A new file has the folder's permissions, as the old one had.
void takeOverAttributes(const FileDescriptor&, const FileDescriptor&) {}

std::error_code truncateFile(const FileDescriptor& file) {
  return _chsize_s(file.get(), 0) == 0 ? std::error_code() : lastErrno();
}

std::error_code rewindFile(const FileDescriptor& file) {
  return _lseeki64(file.get(), 0, SEEK_SET) == 0 ? std::error_code() : lastErrno();
}

bool removeOnInterrupt(const Folder& folder, const std::filesystem::path& name) {
  static const bool handlerSet = SetConsoleCtrlHandler(removeOnConsoleEvent, TRUE) != 0;
  const std::wstring text = (folder.path() / name).native();
  if (!handlerSet || text.size() >= kRemovalCapacity) return false;
  removalSet = false;
  std::wmemcpy(removalName, text.c_str(), text.size() + 1);
  removalSet = true;
  return true;
}

void keepOnInterrupt() noexcept { removalSet = false; }

void holdInterrupts() noexcept {
  AcquireSRWLockExclusive(&interruptLock);
  if (interrupted) {
    // An event has come and the process is ending: nothing more begins.
    ReleaseSRWLockExclusive(&interruptLock);
    for (;;) Sleep(INFINITE);
  }
  interruptsHeld = true;
  ReleaseSRWLockExclusive(&interruptLock);
}

void releaseInterrupts() noexcept {
  AcquireSRWLockExclusive(&interruptLock);
  interruptsHeld = false;
  ReleaseSRWLockExclusive(&interruptLock);
  WakeAllConditionVariable(&interruptsReleased);
}

unsigned long processId() { return GetCurrentProcessId(); }

// A process that cannot be opened for another reason than that there is
// none (another user's, say) is taken to run.
bool processRunning(unsigned long id) {
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD status = 0;
  const bool running = !GetExitCodeProcess(process, &status) || status == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

}  // namespace orvatrace::platform
