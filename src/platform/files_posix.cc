#include "platform/files_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>
#include <string>

#include "platform/files.h"

namespace orvatrace::platform {
namespace {

// Writes all `size` bytes at `offset` (pwrite), or at the file's position
// when there is none (write), in as many calls as the system takes.
std::error_code writeEvery(int descriptor, const char* bytes, std::size_t size,
                           std::optional<std::uint64_t> offset) {
  // A short write moves all three values on: of 10 bytes at offset 100, if the system takes 4, the
  // next call writes the remaining 6 at offset 104.
  while (size > 0) {
    const ssize_t written = offset ? pwrite(descriptor, bytes, size, static_cast<off_t>(*offset))
                                   : write(descriptor, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    // Without this, a system that takes nothing and reports no error would keep the loop running
    // forever.
    if (written == 0) return std::make_error_code(std::errc::io_error);
    bytes += written;
    size -= static_cast<std::size_t>(written);
    if (offset) *offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

}  // namespace

// Has to be called straight after the failed call, before another one can overwrite errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

const std::string_view kTextLineEnd = "\n";

std::string reasonText(const std::error_code& error) { return error.message(); }

// descriptor_ becomes -1 before the system call, so a second close(), or the destructor after it,
// does nothing and cannot close a descriptor number that has since been given to another file.
std::error_code FileDescriptor::close() {
  if (descriptor_ < 0) return {};
  // The descriptor is gone even when close() reports an error; EINTR is no
  // failure to write.
  const int result = ::close(std::exchange(descriptor_, -1));
  return result == 0 || errno == EINTR ? std::error_code() : lastError();
}

std::error_code writeAll(int descriptor, const char* bytes, std::size_t size) {
  return writeEvery(descriptor, bytes, size, std::nullopt);
}

// Returns after the first read that succeeds, so fewer than `size` bytes do not mean the end of
// the file; only 0 does. `error` is left untouched unless a read fails, so the caller has to pass
// it in cleared.
std::size_t readSome(int descriptor, char* bytes, std::size_t size, std::error_code& error) {
  for (;;) {
    const ssize_t got = read(descriptor, bytes, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) {
      error = lastError();
      return 0;
    }
  }
}

namespace {

// A name that no other run is likely to take: made exclusively, and tried
// anew when taken.
std::string scratchName() {
  std::random_device random;
  const std::uint64_t number = (std::uint64_t{random()} << 32) ^ random();
  return ".orvatrace-" + std::to_string(number) + ".spool";
}

}  // namespace

std::error_code createScratchFile(const std::filesystem::path& folder, FileDescriptor& file) {
#ifdef O_TMPFILE
  // With O_TMPFILE, O_EXCL means that the file can never be given a name by a later link.
  file = FileDescriptor(open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
  if (file.isOpen()) return {};
    // A file system or kernel without unnamed files: a named one tells the
    // folder's own reason, if any.
#endif
  for (int tries = 1;; ++tries) {
    const std::filesystem::path path = folder / scratchName();
    file = FileDescriptor(
        open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (file.isOpen()) {
      unlink(path.c_str());
      return {};
    }
    // Only a taken name is worth another try, and 16 of them at most; any other error, such as a
    // missing folder, would come back each time.
    if (errno != EEXIST || tries == 16) return lastError();
  }
}

std::error_code writeAt(int descriptor, const char* bytes, std::size_t size, std::uint64_t offset) {
  return writeEvery(descriptor, bytes, size, offset);
}

std::size_t readAt(int descriptor, char* bytes, std::size_t size, std::uint64_t offset,
                   std::error_code& error) {
  // Goes on after short reads until `size` bytes are there: of 10 bytes wanted at offset 100, 4
  // read leave 6 to read at offset 104. If the file ends there, the result is 4 and no error is
  // set.
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        pread(descriptor, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      error = lastError();
      break;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// Opening a folder read-only succeeds, so the type is checked afterwards, on the descriptor itself
// and not on a path that may have changed. `file` is replaced only on success; on a refusal
// `opened` closes what was opened.
std::error_code openForReading(const std::filesystem::path& path, FileDescriptor& file) {
  FileDescriptor opened(open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (!opened.isOpen()) return lastError();
  struct stat status;
  if (fstat(opened.get(), &status) != 0) return lastError();
  if (S_ISDIR(status.st_mode)) return {EISDIR, std::generic_category()};
  file = std::move(opened);
  return {};
}

// A device such as /dev/null or the terminal gives the log what follows the
// answers, as any other reader would get it: only a file or a pipe shared
// with the answers would lose or repeat bytes.
bool isStandardInput(int descriptor) {
  struct stat input, log;
  return fstat(STDIN_FILENO, &input) == 0 && fstat(descriptor, &log) == 0 &&
         !S_ISCHR(input.st_mode) && sameFile(input, log);
}

std::optional<std::uint64_t> regularFileSize(int descriptor) {
  struct stat status;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

std::error_code duplicateStandard(int standard, FileDescriptor& file) {
  // The copy shares its file position with the standard descriptor, but closing it leaves that one
  // open.
  file = FileDescriptor(fcntl(standard, F_DUPFD_CLOEXEC, 0));
  return file.isOpen() ? std::error_code() : lastError();
}

bool isSameFile(int descriptor, const std::filesystem::path& path) {
  struct stat open, named;
  return fstat(descriptor, &open) == 0 && stat(path.c_str(), &named) == 0 && sameFile(open, named);
}

bool isSameFile(int descriptor, int other) {
  struct stat first, second;
  return fstat(descriptor, &first) == 0 && fstat(other, &second) == 0 && sameFile(first, second);
}

}  // namespace orvatrace::platform
