#ifndef ORVATRACE_FRONTEND_TEXT_INPUT_H_
#define ORVATRACE_FRONTEND_TEXT_INPUT_H_

#include <memory>
#include <streambuf>
#include <string>

#include "platform/unicode.h"

namespace orvatrace {

// Reads answers from a file or a pipe as the tools that write them mean
// them: a text that begins with a UTF-16 byte-order mark (little- or
// big-endian, as PowerShell and Notepad write) is handed on as UTF-8; a
// UTF-8 byte-order mark is dropped; any other text is handed on byte for
// byte. The source is borrowed. A failed read of the source (an exception
// from it) goes through to the reader, whose stream then fails.
class TextInputBuffer : public std::streambuf {
 public:
  explicit TextInputBuffer(std::streambuf& source);
  TextInputBuffer(const TextInputBuffer&) = delete;
  TextInputBuffer& operator=(const TextInputBuffer&) = delete;

 protected:
  int_type underflow() override;

 private:
  enum class Encoding { Unknown, Bytes, Utf16Little, Utf16Big };

  void detectEncoding();
  std::size_t readLine();
  char16_t unitAt(std::size_t index) const;
  bool decodeUtf16();

  std::streambuf& source_;
  Encoding encoding_ = Encoding::Unknown;
  // Bytes read from the source: [rawStart_, rawEnd_) are not handed on yet.
  std::unique_ptr<char[]> raw_;
  std::size_t rawStart_ = 0;
  std::size_t rawEnd_ = 0;
  std::string decoded_;
  unicode::Utf16Decoder decoder_;
};

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_TEXT_INPUT_H_
