#ifndef ORVATRACE_FRONTEND_LOG_FILE_H_
#define ORVATRACE_FRONTEND_LOG_FILE_H_

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <system_error>

namespace orvatrace {

// The log, open for reading through a buffer. A UTF-8 byte-order mark at
// its start is skipped. A read that fails sets the stream's badbit, never its
// eofbit alone, and error() keeps the system's reason. Moves, never copies; stream() stays the same
// stream when moved.
class LogFile {
 public:
  LogFile();
  LogFile(LogFile&&) noexcept;
  LogFile& operator=(LogFile&&) noexcept;
  ~LogFile();

  // Opens the log at `path`; a folder is refused. Returns false, with
  // error(), when it cannot be opened.
  bool open(const std::filesystem::path& path);
  // Opens standard input as the log (a descriptor of its own, read as
  // bytes). Returns false, with error(), when it cannot be.
  bool openStandardInput();
  std::istream& stream();
  // Why the open or a read failed.
  const std::error_code& error() const;
  // True when the log is the file or pipe that standard input reads.
  bool isStandardInput() const;
  // True when the log is the file that `path` names, through links or
  // other spellings.
  bool isFile(const std::filesystem::path& path) const;
  // True when the log is the file, pipe or terminal that standard output
  // writes.
  bool isStandardOutput() const;
  // The log's size when it is a regular file, as the system gives it now;
  // none for a pipe or a device (see platform::regularFileSize).
  std::optional<std::uint64_t> regularFileSize() const;

 private:
  class Input;
  std::unique_ptr<Input> input_;
};

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_LOG_FILE_H_
