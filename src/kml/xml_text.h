#ifndef ORVATRACE_KML_XML_TEXT_H_
#define ORVATRACE_KML_XML_TEXT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/utf8.h"

// The texts of a document as XML text: escaped (&, <, >) and made valid
// UTF-8 that XML accepts, so that the document is well-formed whatever the
// log's labels hold. Inline, in the header, for the record loop to take in:
// it runs for every label and for every point that is not a plain one.
namespace orvatrace {

// Bytes that stand for themselves in XML text: tab, printable ASCII and DEL,
// except the markup characters &, < and >.
inline constexpr std::array<bool, 256> kPlainXmlBytes = [] {
  std::array<bool, 256> plain{};
  plain['\t'] = true;
  for (int c = 0x20; c <= 0x7F; ++c) plain[c] = true;
  plain['&'] = plain['<'] = plain['>'] = false;
  return plain;
}();

inline bool isPlainXmlByte(unsigned char byte) { return kPlainXmlBytes[byte]; }

// Nonzero when some byte of `word` is not printable ASCII or is &, < or >.
// Tests all eight bytes at once: (x - k) has a byte's high bit set where a
// byte of x is below k (or was already 0x80 or more), and x ^ c has a zero
// byte where x holds c. A borrow can only mark bytes above a true find.
inline std::uint64_t nonPlainXmlBytes(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighBits = kOnes * 0x80;
  const auto zeroBytes = [](std::uint64_t x) { return (x - kOnes) & ~x; };
  const std::uint64_t controlOrHigh = (word - kOnes * 0x20) | word;
  const std::uint64_t ampersand = zeroBytes(word ^ (kOnes * '&'));
  const std::uint64_t angleBracket = zeroBytes((word | (kOnes * 0x02)) ^ (kOnes * '>'));  // < or >
  return (controlOrHigh | ampersand | angleBracket) & kHighBits;
}

// Whether the eight bytes at `bytes` are printable ASCII other than &, <
// and >, which stand for themselves in XML text.
inline bool isPlainXmlWord(const unsigned char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return nonPlainXmlBytes(word) == 0;
}

// Whether the well-formed UTF-8 sequence of `length` bytes at `p` is U+FFFE
// or U+FFFF, which are not XML characters.
inline bool isXmlNonCharacter(const unsigned char* p, std::size_t length) {
  return length == 3 && p[0] == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF);
}

// What a byte from 0x80 on that is not part of well-formed UTF-8 is written
// as: the character it stands for in Windows-1252, the encoding such logs
// most likely use, as UTF-8 (U+FFFD for its five unassigned bytes).
std::string_view strayByteText(unsigned char byte);

// Writes `text` as XML text by calling `write` with each piece in order:
// runs of plain bytes and well-formed UTF-8 as they are (a run may be
// empty), and in between the replacement of each byte or character that
// XML text cannot hold as it stands: &amp;, &lt; and &gt; for the markup
// characters, U+FFFD for a control character, U+FFFE and U+FFFF, and the
// strayByteText of a byte that is not part of well-formed UTF-8.
template <typename Write>
void writeXmlText(std::string_view text, Write write) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  const auto* run = p;
  auto writeRun = [&] { write(std::string_view(reinterpret_cast<const char*>(run), p - run)); };
  for (;;) {
    // Eight bytes at a time while they are printable ASCII other than &, <
    // and >, then byte by byte up to the next that is not plain.
    while (end - p >= 8 && isPlainXmlWord(p)) p += 8;
    while (p < end && isPlainXmlByte(*p)) ++p;
    if (p == end) break;
    const unsigned char b = *p;
    if (b >= 0x80) {
      const std::string_view rest(reinterpret_cast<const char*>(p),
                                  static_cast<std::size_t>(end - p));
      if (const std::size_t length = utf8::wellFormedLength(rest)) {
        if (!isXmlNonCharacter(p, length)) {
          p += length;
          continue;
        }
        writeRun();
        write(utf8::kReplacementText);
        run = p += length;
        continue;
      }
    }
    writeRun();
    switch (b) {
      case '&':
        write("&amp;");
        break;
      case '<':
        write("&lt;");
        break;
      case '>':
        write("&gt;");
        break;
      default:
        if (b < 0x80) {
          write(utf8::kReplacementText);  // a control character
        } else {
          write(strayByteText(b));
        }
    }
    run = ++p;
  }
  writeRun();
}

}  // namespace orvatrace

#endif  // ORVATRACE_KML_XML_TEXT_H_
