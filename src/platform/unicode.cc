#include "platform/unicode.h"

namespace orvatrace::unicode {
namespace {

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void appendUtf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

void Utf16Decoder::put(char16_t unit, std::string& out) {
  if (highSurrogate_ != 0) {
    if (isLowSurrogate(unit)) {
      appendUtf8(0x10000 + ((char32_t{highSurrogate_} - 0xD800) << 10) + (unit - 0xDC00), out);
      highSurrogate_ = 0;
      return;
    }
    appendUtf8(kReplacement, out);
    highSurrogate_ = 0;
  }
  if (isHighSurrogate(unit)) {
    highSurrogate_ = unit;
  } else {
    appendUtf8(isLowSurrogate(unit) ? kReplacement : unit, out);
  }
}

void Utf16Decoder::finish(std::string& out) {
  if (highSurrogate_ != 0) appendUtf8(kReplacement, out);
  highSurrogate_ = 0;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  Utf16Decoder decoder;
  for (const char16_t unit : text) decoder.put(unit, out);
  decoder.finish(out);
  return out;
}

bool decodeTypedText(std::u16string_view units, Utf16Decoder& decoder, std::string& out) {
  for (const char16_t unit : units) {
    if (unit == u'\x1A') {
      decoder.finish(out);
      return false;
    }
    decoder.put(unit, out);
  }
  return true;
}

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  while (!text.empty()) {
    bool complete;
    const std::size_t length = utf8::wellFormedLength(text, complete);
    if (length == 0) {
      out += static_cast<char16_t>(kReplacement);
      text.remove_prefix(1);
      continue;
    }
    char32_t code = static_cast<unsigned char>(text[0]);
    if (length > 1) {
      code &= 0x7F >> length;
      for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (text[i] & 0x3F);
    }
    if (code >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    text.remove_prefix(length);
  }
  return out;
}

std::size_t completeUtf8Length(std::string_view text) {
  // A sequence is at most four bytes, so only the last three can begin one
  // that is not complete yet.
  const std::size_t from = text.size() > 3 ? text.size() - 3 : 0;
  for (std::size_t start = from; start < text.size(); ++start) {
    bool complete;
    if (utf8::wellFormedLength(text.substr(start), complete) == 0 && !complete) return start;
  }
  return text.size();
}

}  // namespace orvatrace::unicode
