#include "kml/altitude_text.h"

namespace orvatrace {

template <>
Altitude writtenAltitude<true>(std::string_view rawAltitude) {
  const auto [negative, first, last, end] = altitudeDigits(rawAltitude);
  const WholeMetres whole = writtenAltitude<false>(rawAltitude);
  Altitude altitude{whole.negative, whole.digits, {'0', '0'}, 0};
  // The hundredths, "05" of "5"; without trailing zeros.
  if (end - last == 2) altitude.fraction[0] = last[0];
  if (end > last) altitude.fraction[1] = end[-1];
  altitude.fractionSize = altitude.fraction[1] != '0' ? 2 : altitude.fraction[0] != '0' ? 1 : 0;
  // "-0.05" of "-5", though its whole metres alone are "0"; never "-0".
  if (negative && altitude.fractionSize > 0) altitude.negative = true;
  return altitude;
}

}  // namespace orvatrace
