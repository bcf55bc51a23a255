#include "kml/coordinate_text.h"

namespace orvatrace {

bool isReadableCoordinate(std::string_view text, unsigned limit) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p != end && (*p == '-' || *p == '+')) ++p;
  const char* const digits = p;
  unsigned whole = 0;
  for (; p != end && *p >= '0' && *p <= '9'; ++p) {
    whole = whole * 10 + static_cast<unsigned>(*p - '0');
    if (whole > limit) return false;
  }
  bool anyDigit = p != digits;
  bool fractionAboveZero = false;
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) fractionAboveZero |= *p != '0';
    anyDigit |= p != fraction;
  }
  return anyDigit && p == end && (whole < limit || !fractionAboveZero);
}

bool areReadableCoordinates(std::string_view latitude, std::string_view longitude) {
  return isReadableCoordinate(latitude, kLatitudeLimit) &&
         isReadableCoordinate(longitude, kLongitudeLimit);
}

}  // namespace orvatrace
