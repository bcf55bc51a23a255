#ifndef ORVATRACE_KML_ALTITUDE_TEXT_H_
#define ORVATRACE_KML_ALTITUDE_TEXT_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

// A point's altitude as written: the log's raw altitude, an optional sign
// and at least one digit in hundredths of a metre, divided by 100 and
// truncated toward zero, or exactly: its whole metres and the hundredths
// without trailing zeros. Worked out on the digits, so that no value is too
// large: the last two digits split off and the leading zeros dropped; never
// "-0". The whole metres, which every point of the default document takes,
// are inline, in the header, for the record loop to take in.
namespace orvatrace {

// Whole metres.
struct WholeMetres {
  bool negative;
  std::string_view digits;  // within the raw altitude
};
// Exact: whole metres and hundredths, "1.5" of "150", "0.05" of "5".
struct Altitude {
  bool negative;
  std::string_view digits;  // of the whole metres, within the raw altitude
  std::array<char, 2> fraction;
  std::size_t fractionSize;  // of `fraction`, 0 to 2: no point when 0
};
// The smaller for whole metres, which a compiler keeps in registers.
template <bool exact>
using AltitudeOf = std::conditional_t<exact, Altitude, WholeMetres>;

// The digits of a raw altitude: its sign, and from `first` the whole metres
// up to `last`, where its last two digits, the hundredths, begin (fewer
// when it has fewer), up to `end`.
struct AltitudeDigits {
  bool negative;
  const char* first;
  const char* last;
  const char* end;
};

inline AltitudeDigits altitudeDigits(std::string_view rawAltitude) {
  const bool negative = rawAltitude.front() == '-';
  const bool hasSign = negative || rawAltitude.front() == '+';
  const char* first = rawAltitude.data() + hasSign;
  const char* const end = rawAltitude.data() + rawAltitude.size();
  const char* last = end - std::min<std::size_t>(2, static_cast<std::size_t>(end - first));
  return {negative, first, last, end};
}

// The altitude of `rawAltitude`, exactly or in whole metres.
template <bool exact>
AltitudeOf<exact> writtenAltitude(std::string_view rawAltitude);

template <>
inline WholeMetres writtenAltitude<false>(std::string_view rawAltitude) {
  auto [negative, first, last, end] = altitudeDigits(rawAltitude);
  // Built at its returns only, which leaves the whole metres as little work
  // as they had before exact altitudes.
  while (first < last && *first == '0') ++first;
  if (first == last) return {false, "0"};  // never "-0"
  return {negative, std::string_view(first, static_cast<std::size_t>(last - first))};
}

// Exactly, in the component's source: the default document never asks for
// it.
template <>
Altitude writtenAltitude<true>(std::string_view rawAltitude);

}  // namespace orvatrace

#endif  // ORVATRACE_KML_ALTITUDE_TEXT_H_
