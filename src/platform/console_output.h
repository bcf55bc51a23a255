#ifndef ORVATRACE_PLATFORM_CONSOLE_OUTPUT_H_
#define ORVATRACE_PLATFORM_CONSOLE_OUTPUT_H_

#include <memory>
#include <streambuf>
#include <system_error>

namespace orvatrace {

// A standard stream's descriptor (standard output, or error) as a stream
// buffer that writes what it holds at each sync, so that with std::unitbuf
// each output operation reaches the system at once. Unlike the standard
// std::cout, a failed write keeps the system's reason: error() holds the
// first, and every write after it fails too, so the stream's badbit stays
// set and nothing is written past a gap. On Windows the C runtime's text mode
// of the descriptor, if set, turns each line feed into CR LF.
class ConsoleOutput : public std::streambuf {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  explicit ConsoleOutput(int descriptor);
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  // The reason of the first failed write; none while every write worked.
  const std::error_code& error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize size) override;
  int sync() override;

 private:
  // Writes what the buffer holds; false once a write has failed.
  bool writeOut();
  bool write(const char* bytes, std::size_t size);

  int descriptor_;
  std::unique_ptr<char[]> buffer_;
  std::error_code error_;
};

// Whether `error`, from a write to a pipe, says that its reader has gone,
// as when the reader of `orvatrace ... | head -n 1` has ended: the user saw
// what they wanted, and the GNU tools stay silent on it.
bool isReaderGone(const std::error_code& error);

}  // namespace orvatrace

#endif  // ORVATRACE_PLATFORM_CONSOLE_OUTPUT_H_
