#ifndef ORVATRACE_BASE_UTF8_H_
#define ORVATRACE_BASE_UTF8_H_

#include <cstddef>
#include <string_view>

// What makes UTF-8 well-formed, for the document's texts and for the
// conversions of names and console text alike.
namespace orvatrace::utf8 {

// What takes the place of a character that cannot be written as it stands.
inline constexpr char32_t kReplacement = U'\uFFFD';
// Its UTF-8 form.
inline constexpr std::string_view kReplacementText = "\xEF\xBF\xBD";

constexpr bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The number of bytes of a sequence that begins with `lead`, 0 for a byte
// that begins none.
constexpr std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `second` may follow `lead`: the ranges that leave out overlong
// forms, surrogates and values beyond U+10FFFF.
constexpr bool validSecond(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xE0:
      return second >= 0xA0 && second <= 0xBF;
    case 0xED:
      return second >= 0x80 && second <= 0x9F;
    case 0xF0:
      return second >= 0x90 && second <= 0xBF;
    case 0xF4:
      return second >= 0x80 && second <= 0x8F;
    default:
      return isContinuation(second);
  }
}

// The length of the well-formed sequence at the start of `text`, which is
// not empty; 0 if there is none. `complete` is false when `text` ends in the
// middle of a sequence that is well-formed so far.
constexpr std::size_t wellFormedLength(std::string_view text, bool& complete) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = sequenceLength(lead);
  complete = true;
  if (length <= 1) return length;
  for (std::size_t i = 1; i < length; ++i) {
    if (i == text.size()) {
      complete = false;
      return 0;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (i == 1 ? !validSecond(lead, byte) : !isContinuation(byte)) return 0;
  }
  return length;
}

// The same for a text that nothing follows.
constexpr std::size_t wellFormedLength(std::string_view text) {
  bool complete = true;
  return wellFormedLength(text, complete);
}

}  // namespace orvatrace::utf8

#endif  // ORVATRACE_BASE_UTF8_H_
