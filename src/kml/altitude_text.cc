#include "kml/altitude_text.h"

namespace orvatrace {

template <>
Altitude writtenAltitude<true>(std::string_view rawAltitude) {
  auto [negative, first, last, end] = altitudeDigits(rawAltitude);
  Altitude altitude{negative, {}, {'0', '0'}, 0};
  // The hundredths, "05" of "5"; without trailing zeros.
  if (end - last == 2) altitude.fraction[0] = last[0];
  if (end > last) altitude.fraction[1] = end[-1];
  altitude.fractionSize = altitude.fraction[1] != '0' ? 2 : altitude.fraction[0] != '0' ? 1 : 0;
  while (first < last && *first == '0') ++first;
  if (first == last) {
    altitude.digits = "0";
    altitude.negative = negative && altitude.fractionSize > 0;  // never "-0"
    return altitude;
  }
  altitude.digits = std::string_view(first, static_cast<std::size_t>(last - first));
  return altitude;
}

}  // namespace orvatrace
