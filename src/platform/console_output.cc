/*
 * Collects output in a buffer of 4096 bytes and passes it to the descriptor when the buffer is
 * full, when a text outgrows the room left, or at a sync. What is held goes out before a larger
 * text, so bytes keep their order, and both go through write(), which does nothing more once
 * error_ is set.
 */
#include "platform/console_output.h"

#include <cerrno>

#include "platform/files.h"

namespace orvatrace {

ConsoleOutput::ConsoleOutput(int descriptor)
    : descriptor_(descriptor), buffer_(new char[kBufferSize]) {
  setp(buffer_.get(), buffer_.get() + kBufferSize);
}

ConsoleOutput::int_type ConsoleOutput::overflow(int_type c) {
  if (!writeOut()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize ConsoleOutput::xsputn(const char* bytes, std::streamsize size) {
  const auto count = static_cast<std::size_t>(size);
  if (count <= static_cast<std::size_t>(epptr() - pptr())) {
    traits_type::copy(pptr(), bytes, count);
    pbump(static_cast<int>(count));
    return size;
  }
  // Larger than the room left: what is held, then the text itself.
  return writeOut() && write(bytes, count) ? size : 0;
}

int ConsoleOutput::sync() { return writeOut() ? 0 : -1; }

bool ConsoleOutput::writeOut() {
  const auto size = static_cast<std::size_t>(pptr() - pbase());
  // Resetting the pointers leaves the bytes in place for the write below. The buffer counts as
  // empty even if that write fails, so held bytes are never tried twice.
  setp(buffer_.get(), buffer_.get() + kBufferSize);
  return write(buffer_.get(), size);
}

bool ConsoleOutput::write(const char* bytes, std::size_t size) {
  if (error_) return false;
  if (size > 0) error_ = platform::writeAll(descriptor_, bytes, size);
  return !error_;
}

bool isReaderGone(const std::error_code& error) { return error == std::errc::broken_pipe; }

}  // namespace orvatrace
