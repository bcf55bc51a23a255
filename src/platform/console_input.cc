#include "platform/console_input.h"

#include <cerrno>

namespace orvatrace {

ConsoleInput::int_type ConsoleInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // The bytes read before a failure are handed out first; the failure
  // comes with the next read.
  if (error_) throw std::system_error(error_);
  std::size_t size = 0;
  while (size < kBufferSize) {
    errno = 0;
    const int c = std::getc(file_);
    if (c == EOF) {
      if (std::ferror(file_)) error_ = {errno != 0 ? errno : EIO, std::generic_category()};
      break;
    }
    buffer_[size++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (size == 0) {
    if (error_) throw std::system_error(error_);
    return traits_type::eof();
  }
  setg(buffer_.get(), buffer_.get(), buffer_.get() + size);
  return traits_type::to_int_type(*gptr());
}

}  // namespace orvatrace
