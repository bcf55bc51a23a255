#include "frontend/text_input.h"

#include <string_view>

namespace orvatrace {
namespace {

// Even, so that UTF-16 units never straddle the end of the buffer.
constexpr std::size_t kRawSize = 1 << 16;

constexpr std::string_view kUtf16LittleMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";

}  // namespace

TextInputBuffer::TextInputBuffer(std::streambuf& source)
    : source_(source), raw_(new char[kRawSize]) {}

// Reads no more than it must to tell: an answer typed into a pipe is not
// held back waiting for more bytes.
void TextInputBuffer::detectEncoding() {
  while (rawEnd_ < unicode::kUtf8ByteOrderMark.size()) {
    const int_type c = source_.sbumpc();
    if (traits_type::eq_int_type(c, traits_type::eof())) break;
    raw_[rawEnd_++] = traits_type::to_char_type(c);
    const std::string_view start(raw_.get(), rawEnd_);
    if (!unicode::kUtf8ByteOrderMark.starts_with(start) && !kUtf16LittleMark.starts_with(start) &&
        !kUtf16BigMark.starts_with(start)) {
      break;
    }
  }
  const std::string_view start(raw_.get(), rawEnd_);
  encoding_ = Encoding::Bytes;
  if (start.starts_with(unicode::kUtf8ByteOrderMark)) {
    rawStart_ = unicode::kUtf8ByteOrderMark.size();
  } else if (start.starts_with(kUtf16LittleMark) || start.starts_with(kUtf16BigMark)) {
    encoding_ = start.starts_with(kUtf16LittleMark) ? Encoding::Utf16Little : Encoding::Utf16Big;
    // UTF-16 units are read from the start of the buffer.
    rawEnd_ -= kUtf16LittleMark.size();
    if (rawEnd_ > 0) raw_[0] = raw_[kUtf16LittleMark.size()];
  }
}

char16_t TextInputBuffer::unitAt(std::size_t index) const {
  const auto first = static_cast<unsigned char>(raw_[index]);
  const auto second = static_cast<unsigned char>(raw_[index + 1]);
  return static_cast<char16_t>(encoding_ == Encoding::Utf16Little ? first | (second << 8)
                                                                  : (first << 8) | second);
}

// Appends to raw_ what the source holds up to and including the next line
// feed, until raw_ is full or the source ends; returns the count appended.
// A line at a time, so that each answer is handed on as soon as it is given.
std::size_t TextInputBuffer::readLine() {
  const std::size_t before = rawEnd_;
  while (rawEnd_ < kRawSize) {
    const int_type c = source_.sbumpc();
    if (traits_type::eq_int_type(c, traits_type::eof())) break;
    raw_[rawEnd_++] = traits_type::to_char_type(c);
    if (encoding_ == Encoding::Bytes ? c == '\n'
                                     : rawEnd_ % 2 == 0 && unitAt(rawEnd_ - 2) == u'\n') {
      break;
    }
  }
  return rawEnd_ - before;
}

// Decodes the next line into decoded_; false at the end of the text. An odd
// byte at the end of a read waits at the start of raw_ for its partner.
bool TextInputBuffer::decodeUtf16() {
  decoded_.clear();
  while (decoded_.empty()) {
    if (readLine() == 0) {
      decoder_.finish(decoded_);
      // An odd byte at the end of the text is no character.
      if (rawEnd_ == 1) unicode::appendUtf8(unicode::kReplacement, decoded_);
      rawEnd_ = 0;
      return !decoded_.empty();
    }
    const std::size_t units = rawEnd_ / 2;
    for (std::size_t i = 0; i < units; ++i) decoder_.put(unitAt(2 * i), decoded_);
    if (rawEnd_ % 2 != 0) raw_[0] = raw_[rawEnd_ - 1];
    rawEnd_ %= 2;
  }
  return true;
}

TextInputBuffer::int_type TextInputBuffer::underflow() {
  if (encoding_ == Encoding::Unknown) detectEncoding();
  if (encoding_ != Encoding::Bytes) {
    if (!decodeUtf16()) return traits_type::eof();
    setg(decoded_.data(), decoded_.data(), decoded_.data() + decoded_.size());
    return traits_type::to_int_type(*gptr());
  }
  if (rawStart_ == rawEnd_) {
    rawStart_ = rawEnd_ = 0;
    if (readLine() == 0) return traits_type::eof();
  }
  setg(raw_.get() + rawStart_, raw_.get() + rawStart_, raw_.get() + rawEnd_);
  rawStart_ = rawEnd_;
  return traits_type::to_int_type(*gptr());
}

}  // namespace orvatrace
