#ifndef ORVATRACE_PLATFORM_FILES_H_
#define ORVATRACE_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

// Files: descriptors, reads and writes, and the system's reasons. One
// implementation per system: files_posix.cc, files_windows.cc.
namespace orvatrace::platform {

// The line end of text files ("\r\n" on Windows, "\n" elsewhere). A file
// written as binary is given this to write.
extern const std::string_view kTextLineEnd;

// What the system said, in its own words ("No such file or directory").
std::string reasonText(const std::error_code& error);

// Whether `error`, from making a new file in a folder, says that the folder
// takes none from this user (EACCES, EPERM, EROFS: its permissions, an
// immutable flag, a read-only mount under a file mounted writable), rather
// than that there is no room, no descriptor left, no such folder or no such
// name: only then is a file worth making in another folder instead.
inline bool refusesNewFiles(const std::error_code& error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
         error == std::errc::read_only_file_system;
}

// A file descriptor (the C runtime's on Windows), closed when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  FileDescriptor(FileDescriptor&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      close();
      descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }

  int get() const { return descriptor_; }
  bool isOpen() const { return descriptor_ >= 0; }
  // Closes the file, if open; returns the system's error.
  std::error_code close();

 private:
  int descriptor_ = -1;
};

// Writes all `size` bytes, in as many calls as the system takes.
std::error_code writeAll(int descriptor, const char* bytes, std::size_t size);
// Reads what is there, up to `size` bytes: 0 at the end of the file or on an
// error, which is then set.
std::size_t readSome(int descriptor, char* bytes, std::size_t size, std::error_code& error);

// Makes a new file in `folder` for this process alone to write and read
// back, which goes with its last descriptor however the process ends: on
// Linux without a name (O_TMPFILE); elsewhere under a new random name, made
// exclusively (never an existing file or a link's target) and readable by
// its owner alone, then removed at once (Windows: CREATE_NEW with
// FILE_FLAG_DELETE_ON_CLOSE, the system removes it on the last close).
std::error_code createScratchFile(const std::filesystem::path& folder, FileDescriptor& file);
// Writes all `size` bytes at `offset`, leaving the file's position alone
// where the system can (not on Windows).
std::error_code writeAt(int descriptor, const char* bytes, std::size_t size, std::uint64_t offset);
// Reads up to `size` bytes at `offset`: fewer only at the end of the file or
// on an error, which is then set.
std::size_t readAt(int descriptor, char* bytes, std::size_t size, std::uint64_t offset,
                   std::error_code& error);

// Opens a file to read. A folder is refused with EISDIR.
std::error_code openForReading(const std::filesystem::path& path, FileDescriptor& file);
// True when `descriptor` reads the very file (or pipe) that standard input
// reads: the two readers would then take each other's bytes.
bool isStandardInput(int descriptor);
// The size of the file that `descriptor` reads, as the system gives it now,
// when it is a regular file on a disk; none for a pipe, a terminal or
// another device, and when the system cannot tell.
std::optional<std::uint64_t> regularFileSize(int descriptor);

// The descriptors of standard input and output, on every system.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;

// A descriptor of its own of `standard` (kStandardInput or kStandardOutput),
// to read or write the same file, pipe or terminal as bytes that pass
// unchanged (binary mode on Windows).
std::error_code duplicateStandard(int standard, FileDescriptor& file);
// True when `descriptor` and the file that `path` names, its links followed,
// are one file (or pipe, or terminal).
bool isSameFile(int descriptor, const std::filesystem::path& path);
// True when both descriptors are of one file (or pipe, or terminal).
bool isSameFile(int descriptor, int other);

}  // namespace orvatrace::platform

#endif  // ORVATRACE_PLATFORM_FILES_H_
