#ifndef ORVATRACE_PLATFORM_WIDE_TEXT_H_
#define ORVATRACE_PLATFORM_WIDE_TEXT_H_

#include <string>
#include <string_view>

#include "platform/unicode.h"

// Windows' UTF-16 strings, whose wchar_t is a UTF-16 code unit, as UTF-8 and
// back. For the Windows sources alone: elsewhere wchar_t is no UTF-16 unit.
namespace orvatrace::platform {

inline std::string toUtf8(std::wstring_view text) {
  return unicode::utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

inline std::wstring toWide(std::string_view text) {
  const std::u16string units = unicode::utf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

}  // namespace orvatrace::platform

#endif  // ORVATRACE_PLATFORM_WIDE_TEXT_H_
