#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_primitives.h"
#include "platform/files_posix.h"

namespace orvatrace::platform {
namespace {

// A linked name is made through /proc, which lets a process link a file it
// holds open; without /proc the file is not made without a name.
std::string procName(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// The temporary file that SIGINT, SIGTERM and SIGHUP remove before they end
// the process: its name in the folder open as removalFolder.
char removalName[NAME_MAX + 1];
int removalFolder = -1;
volatile sig_atomic_t removalSet = 0;

void removeAndEnd(int signalNumber) {
  if (removalSet) unlinkat(removalFolder, removalName, 0);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// A socket cannot be opened by a name: the descriptor of this process that
// holds it is duplicated instead.
std::error_code duplicateHolder(const struct stat& socket, FileDescriptor& file) {
  DIR* const descriptors = opendir("/proc/self/fd");
  if (descriptors == nullptr) return {ENXIO, std::generic_category()};
  int holder = -1;
  while (const dirent* entry = readdir(descriptors)) {
    const int descriptor = std::atoi(entry->d_name);
    struct stat status;
    if (entry->d_name[0] != '.' && descriptor != dirfd(descriptors) &&
        fstat(descriptor, &status) == 0 && sameFile(status, socket)) {
      holder = descriptor;
      break;
    }
  }
  if (holder >= 0) file = FileDescriptor(fcntl(holder, F_DUPFD_CLOEXEC, 0));
  const std::error_code error = holder < 0      ? std::error_code(ENXIO, std::generic_category())
                                : file.isOpen() ? std::error_code()
                                                : lastError();
  closedir(descriptors);
  return error;
}

}  // namespace

std::error_code openDevice(const std::filesystem::path& path, FileDescriptor& file, bool& opened) {
  opened = false;
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
    return {};
  }
  if (S_ISSOCK(status.st_mode)) {
    if (const std::error_code error = duplicateHolder(status, file)) return error;
  } else {
    file = FileDescriptor(open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen()) return lastError();
  }
  opened = true;
  return {};
}

std::error_code Folder::open(const std::filesystem::path& path) {
#ifdef O_PATH
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  descriptor_ = FileDescriptor(::open(path.c_str(), kFlags));
  if (!descriptor_.isOpen()) return lastError();
  path_ = path;
  return {};
}

std::error_code followLinks(const std::filesystem::path& path, std::filesystem::path& target) {
  target = path;
  for (int links = 0; links < 40; ++links) {
    struct stat status;
    if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return {};
    std::error_code error;
    const std::filesystem::path next = std::filesystem::read_symlink(target, error);
    if (error) return error;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return {ELOOP, std::generic_category()};
}

std::error_code openExisting(const Folder& folder, const std::filesystem::path& name,
                             FileDescriptor& file, ExistingFile& found) {
  found = ExistingFile::Absent;
  FileDescriptor opened(openat(folder.descriptor(), name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!opened.isOpen()) return errno == ENOENT ? std::error_code() : lastError();
  struct stat status;
  if (fstat(opened.get(), &status) != 0) return lastError();
  found = S_ISREG(status.st_mode) ? ExistingFile::Regular : ExistingFile::Other;
  file = std::move(opened);
  return {};
}

bool createUnnamed(const Folder& folder, FileDescriptor& file) {
#ifdef O_TMPFILE
  FileDescriptor made(openat(folder.descriptor(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (!made.isOpen() || access(procName(made.get()).c_str(), F_OK) != 0) return false;
  file = std::move(made);
  return true;
#else
  (void)folder;
  (void)file;
  return false;
#endif
}

std::error_code linkUnnamed(const FileDescriptor& file, const Folder& folder,
                            const std::filesystem::path& name) {
  return linkat(AT_FDCWD, procName(file.get()).c_str(), folder.descriptor(), name.c_str(),
                AT_SYMLINK_FOLLOW) == 0
             ? std::error_code()
             : lastError();
}

std::error_code createExclusive(const Folder& folder, const std::filesystem::path& name,
                                Readers readers, FileDescriptor& file) {
  const mode_t mode = readers == Readers::OwnerOnly ? 0600 : 0666;
  file = FileDescriptor(
      openat(folder.descriptor(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  return file.isOpen() ? std::error_code() : lastError();
}

std::error_code renameOver(const Folder& folder, const std::filesystem::path& from,
                           const std::filesystem::path& to) {
  return renameat(folder.descriptor(), from.c_str(), folder.descriptor(), to.c_str()) == 0
             ? std::error_code()
             : lastError();
}

void removeFile(const Folder& folder, const std::filesystem::path& name) noexcept {
  unlinkat(folder.descriptor(), name.c_str(), 0);
}

// A lock of the open file description, which every descriptor of it shares
// and a process of any PID namespace sees: flock, which Linux's NFS client
// takes on the server as a lock of the whole file.
std::error_code lockFile(const FileDescriptor& file, FileDescriptor& lock) {
  if (flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return lastError();
  lock = FileDescriptor(fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
  return lock.isOpen() ? std::error_code() : lastError();
}

bool namesFile(const Folder& folder, const std::filesystem::path& name,
               const FileDescriptor& file) {
  struct stat named, open;
  return fstatat(folder.descriptor(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(file.get(), &open) == 0 && sameFile(named, open);
}

void removeUnlessHeld(const Folder& folder, const std::filesystem::path& name) noexcept {
  struct stat status;
  if (fstatat(folder.descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(status.st_mode)) {
    return;
  }
  // Opened to be written where it may be, as an NFS client takes an
  // exclusive lock only of a file open for writing.
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  FileDescriptor file(openat(folder.descriptor(), name.c_str(), O_RDWR | kFlags));
  if (!file.isOpen() && errno == EACCES) {
    file = FileDescriptor(openat(folder.descriptor(), name.c_str(), O_RDONLY | kFlags));
  }
  // Held by a live run, or on a file system that takes no lock (ENOLCK,
  // EOPNOTSUPP, ...), where a live run's file cannot be told from another.
  if (!file.isOpen() || flock(file.get(), LOCK_EX | LOCK_NB) != 0) return;
  if (namesFile(folder, name, file)) unlinkat(folder.descriptor(), name.c_str(), 0);
}

bool canReplace(const Folder& folder, const FileDescriptor& old) {
  struct stat folderStatus, oldStatus;
  if (fstat(folder.descriptor(), &folderStatus) != 0 || fstat(old.get(), &oldStatus) != 0) {
    return true;
  }
  const uid_t user = geteuid();
  return (folderStatus.st_mode & S_ISVTX) == 0 || user == 0 || oldStatus.st_uid == user ||
         folderStatus.st_uid == user;
}

std::error_code systemTemporaryFolder(std::filesystem::path& folder) {
  const char* const named = std::getenv("TMPDIR");
  folder = named != nullptr && *named != '\0' ? named : "/tmp";
  return {};
}

void takeOverAttributes(const FileDescriptor& old, const FileDescriptor& file) {
  struct stat status;
  if (fstat(old.get(), &status) != 0) return;
  if (fchown(file.get(), status.st_uid, status.st_gid) != 0) {
    // Only the group may change, or nothing: the file stays the user's own.
  }
  fchmod(file.get(), status.st_mode & 07777);
}

std::error_code truncateFile(const FileDescriptor& file) {
  return ftruncate(file.get(), 0) == 0 ? std::error_code() : lastError();
}

std::error_code rewindFile(const FileDescriptor& file) {
  return lseek(file.get(), 0, SEEK_SET) == 0 ? std::error_code() : lastError();
}

bool removeOnInterrupt(const Folder& folder, const std::filesystem::path& name) {
  static const bool handlersSet = [] {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction action {};
      sigaction(signalNumber, nullptr, &action);
      if (action.sa_handler == SIG_IGN) continue;  // ignored when we were started: stays so
      action.sa_handler = removeAndEnd;
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;
      sigaction(signalNumber, &action, nullptr);
    }
    return true;
  }();
  const std::string& text = name.native();
  if (!handlersSet || text.size() >= sizeof removalName) return false;
  removalSet = 0;
  std::memcpy(removalName, text.c_str(), text.size() + 1);
  removalFolder = folder.descriptor();
  removalSet = 1;
  return true;
}

void keepOnInterrupt() noexcept { removalSet = 0; }

namespace {

// The signal mask that holdInterrupts() found, which releaseInterrupts()
// sets again.
sigset_t maskBeforeHold;

}  // namespace

void holdInterrupts() noexcept {
  sigset_t interrupts;
  sigemptyset(&interrupts);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signalNumber);
  pthread_sigmask(SIG_BLOCK, &interrupts, &maskBeforeHold);
}

// A signal that came while they were held is delivered here, before this
// returns.
void releaseInterrupts() noexcept { pthread_sigmask(SIG_SETMASK, &maskBeforeHold, nullptr); }

unsigned long processId() { return static_cast<unsigned long>(getpid()); }

// A process of another user answers EPERM: it runs.
bool processRunning(unsigned long id) {
  return kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

}  // namespace orvatrace::platform
