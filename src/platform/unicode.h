#ifndef ORVATRACE_PLATFORM_UNICODE_H_
#define ORVATRACE_PLATFORM_UNICODE_H_

#include <string>
#include <string_view>

#include "base/utf8.h"

// Conversions between UTF-16, in which Windows hands over and takes names
// and console text, and the UTF-8 that the rest of the program works in.
namespace orvatrace::unicode {

using utf8::kReplacement;

// What Windows editors begin a UTF-8 text with; no part of the text.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Appends the UTF-8 form of `code` (a Unicode scalar value) to `out`.
void appendUtf8(char32_t code, std::string& out);

// Turns UTF-16 into UTF-8 a code unit at a time, so that the two surrogates
// of one character may come in different reads. A surrogate without its
// partner becomes U+FFFD.
class Utf16Decoder {
 public:
  void put(char16_t unit, std::string& out);
  // Ends the text: a high surrogate still waiting becomes U+FFFD.
  void finish(std::string& out);

 private:
  char16_t highSurrogate_ = 0;
};

std::string utf16ToUtf8(std::u16string_view text);

// Appends the UTF-8 form of text typed at a Windows console to `out`, up to
// a Ctrl-Z (U+001A), which ends the input there as Windows users know it.
// Returns false when the input has ended so.
bool decodeTypedText(std::u16string_view units, Utf16Decoder& decoder, std::string& out);

// The UTF-16 form of `text`. Each byte that is not part of valid UTF-8
// becomes U+FFFD, as do the surrogates' three-byte forms.
std::u16string utf8ToUtf16(std::string_view text);

// The length of the longest start of `text` that does not end inside a
// UTF-8 sequence that may yet be completed: what can be converted now when
// more text may follow.
std::size_t completeUtf8Length(std::string_view text);

}  // namespace orvatrace::unicode

#endif  // ORVATRACE_PLATFORM_UNICODE_H_
