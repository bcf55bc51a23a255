#ifndef ORVATRACE_KML_COORDINATE_TEXT_H_
#define ORVATRACE_KML_COORDINATE_TEXT_H_

#include <array>
#include <cstddef>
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

// The form that the coordinates of a log share, point after point, so that
// one comparison of each byte with two bounds tells a coordinate readable:
// its size, 8 to 16 bytes, or 0 for no form; then for the first eight bytes
// and the last eight (which overlap where the size is below 16), the lowest
// and the highest byte each may be. A digit may be any digit, but those of
// the whole part that keep it within the limit; the sign and the point are
// themselves.
struct CoordinateForm {
  static constexpr std::size_t kMinSize = 8;
  static constexpr std::size_t kMaxSize = 16;
  std::size_t size = 0;
  std::array<unsigned char, 16> lowest{};
  std::array<unsigned char, 16> highest{};
};

// The form of `text`, a coordinate within `limit`, when it has one: a sign
// or not, at most as many whole digits as the limit, a point, digits, and
// the whole part below the limit; otherwise a form of size 0. Every text
// that fits the form (see fitsForm) is readable (see isReadableCoordinate).
CoordinateForm usualFormOf(std::string_view text, unsigned limit);

// Whether `text` has the size of `form` and each of its bytes lies within
// the form's bounds.
bool fitsForm(std::string_view text, const CoordinateForm& form);

}  // namespace orvatrace

#endif  // ORVATRACE_KML_COORDINATE_TEXT_H_
