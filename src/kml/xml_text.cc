#include "kml/xml_text.h"

namespace orvatrace {
namespace {

// Windows-1252 bytes 0x80 to 0x9F; 0 marks the five unassigned ones. From
// 0xA0 on, Windows-1252 agrees with Unicode.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

struct Utf8Char {
  std::array<char, 3> bytes;
  unsigned char size;
};

constexpr Utf8Char encodeUtf8(char32_t c) {
  if (c < 0x800) {
    return {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}, 2};
  }
  return {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
           static_cast<char>(0x80 | (c & 0x3F))},
          3};
}

// What a byte that is not part of valid UTF-8 is written as: the character
// it stands for in Windows-1252.
constexpr std::array<Utf8Char, 128> kStrayByteText = [] {
  std::array<Utf8Char, 128> text{};
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char32_t c = b < 0xA0 ? kWindows1252High[b - 0x80] : static_cast<char32_t>(b);
    text[b - 0x80] = encodeUtf8(c == 0 ? utf8::kReplacement : c);
  }
  return text;
}();

}  // namespace

std::string_view strayByteText(unsigned char byte) {
  const Utf8Char& c = kStrayByteText[byte - 0x80];
  return std::string_view(c.bytes.data(), c.size);
}

}  // namespace orvatrace
