#include "kml/coordinate_text.h"

#include "base/ascii.h"

namespace orvatrace {

bool isReadableCoordinate(std::string_view text, unsigned limit) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p != end && (*p == '-' || *p == '+')) ++p;
  const char* const digits = p;
  unsigned whole = 0;
  for (; p != end && isDigit(*p); ++p) {
    whole = whole * 10 + static_cast<unsigned>(*p - '0');
    if (whole > limit) return false;
  }
  bool anyDigit = p != digits;
  bool fractionAboveZero = false;
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    for (; p != end && isDigit(*p); ++p) fractionAboveZero |= *p != '0';
    anyDigit |= p != fraction;
  }
  return anyDigit && p == end && (whole < limit || !fractionAboveZero);
}

bool areReadableCoordinates(std::string_view latitude, std::string_view longitude) {
  return isReadableCoordinate(latitude, kLatitudeLimit) &&
         isReadableCoordinate(longitude, kLongitudeLimit);
}

namespace {

// The byte of `text` that each of a form's sixteen places stands for: the
// first eight bytes, then the last eight.
std::size_t bytePlace(std::size_t place, std::size_t size) {
  return place < 8 ? place : size - 16 + place;
}

}  // namespace

CoordinateForm usualFormOf(std::string_view text, unsigned limit) {
  const std::size_t size = text.size();
  if (size < CoordinateForm::kMinSize || size > CoordinateForm::kMaxSize) return {};
  // The bounds of each byte of the text.
  std::array<unsigned char, CoordinateForm::kMaxSize> lowest, highest;
  const std::size_t first = text[0] == '-' || text[0] == '+';
  const std::size_t point = text.find('.', first);
  if (point == std::string_view::npos) return {};
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (i < first || i == point) {
      lowest[i] = highest[i] = static_cast<unsigned char>(c);
    } else if (isDigit(c)) {
      lowest[i] = '0';
      highest[i] = '9';
    } else {
      return {};
    }
  }
  // A whole part of fewer digits than the limit is below it. One of as many
  // is below it by its first digit that differs from the limit's: the
  // digits before are bound to the limit's, that one to those below.
  char limitDigits[10];
  std::size_t limitSize = 0;
  for (unsigned rest = limit; rest != 0; rest /= 10) ++limitSize;
  for (unsigned rest = limit, i = limitSize; i-- > 0; rest /= 10) {
    limitDigits[i] = static_cast<char>('0' + rest % 10);
  }
  const std::size_t wholeSize = point - first;
  if (wholeSize > limitSize) return {};
  if (wholeSize == limitSize) {
    std::size_t i = 0;
    while (i < limitSize && text[first + i] == limitDigits[i]) {
      lowest[first + i] = highest[first + i] = static_cast<unsigned char>(limitDigits[i]);
      ++i;
    }
    if (i == limitSize || text[first + i] > limitDigits[i]) return {};  // the limit or above
    highest[first + i] = static_cast<unsigned char>(limitDigits[i] - 1);
  }
  CoordinateForm form;
  form.size = size;
  for (std::size_t place = 0; place < 16; ++place) {
    form.lowest[place] = lowest[bytePlace(place, size)];
    form.highest[place] = highest[bytePlace(place, size)];
  }
  return form;
}

bool fitsForm(std::string_view text, const CoordinateForm& form) {
  if (form.size == 0 || text.size() != form.size) return false;
  for (std::size_t place = 0; place < 16; ++place) {
    const auto c = static_cast<unsigned char>(text[bytePlace(place, text.size())]);
    if (c < form.lowest[place] || c > form.highest[place]) return false;
  }
  return true;
}

}  // namespace orvatrace
