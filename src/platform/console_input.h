#ifndef ORVATRACE_PLATFORM_CONSOLE_INPUT_H_
#define ORVATRACE_PLATFORM_CONSOLE_INPUT_H_

#include <cstdio>
#include <memory>
#include <streambuf>
#include <system_error>

namespace orvatrace {

// Standard input as a stream buffer, read a line at a time through the C
// library's own stream, so nothing beyond the last answer is taken from it
// but what the C library reads ahead. Unlike the standard std::cin, a
// failed read (a folder, an I/O error) is no end of input: the stream's
// badbit is set, and error() keeps the system's reason.
class ConsoleInput : public std::streambuf {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  explicit ConsoleInput(std::FILE* file) : file_(file), buffer_(new char[kBufferSize]) {}
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;

  const std::error_code& error() const { return error_; }

 protected:
  int_type underflow() override;

 private:
  std::FILE* file_;
  std::unique_ptr<char[]> buffer_;
  std::error_code error_;
};

}  // namespace orvatrace

#endif  // ORVATRACE_PLATFORM_CONSOLE_INPUT_H_
