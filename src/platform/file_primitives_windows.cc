#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cwchar>
#include <string>

#include "platform/file_primitives.h"
#include "platform/files_windows.h"

namespace orvatrace::platform {
namespace {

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
