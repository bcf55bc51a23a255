#ifndef ORVATRACE_KML_COORDINATE_TEXT_H_
#define ORVATRACE_KML_COORDINATE_TEXT_H_

#include <string_view>

namespace orvatrace {

inline constexpr unsigned kLatitudeLimit = 90;
inline constexpr unsigned kLongitudeLimit = 180;

// True when `text` is a decimal number that a KML reader takes as a
// coordinate: an optional sign, digits with at most one decimal point among
// or around them, and no more than `limit` in size. A decimal comma (which
// would also split the coordinate tuple), an exponent or a letter make it
// unreadable.
bool isReadableCoordinate(std::string_view text, unsigned limit);

// isReadableCoordinate for a latitude, within 90, and a longitude, within 180.
bool areReadableCoordinates(std::string_view latitude, std::string_view longitude);

}  // namespace orvatrace

#endif  // ORVATRACE_KML_COORDINATE_TEXT_H_
