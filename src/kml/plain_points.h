#ifndef ORVATRACE_KML_PLAIN_POINTS_H_
#define ORVATRACE_KML_PLAIN_POINTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/simd.h"
#include "kml/altitude_text.h"
#include "kml/coordinate_text.h"
#include "kml/kml_template.h"
#include "kml/xml_text.h"

// The fast path of nearly every point: a coordinate line (or gx:coord) of
// coordinates of 8 to 16 bytes that need no escaping, written in one go, the
// coordinates loaded once as words, checked all at once and stored, with the
// SSE2 code where the processor has it (base/simd.h) and its portable form
// beside it. Inline, in the header, so that the record loop takes it in
// whole: for the writer's sources alone, as the two forms differ.
namespace orvatrace {

// How writePlainPoint went: not at all (the point needs escaping, or its
// texts are of other lengths), written with coordinates of the forms of
// those before (so readable), or written with coordinates yet to be told.
enum class PlainPoint { NotWritten, OfTheForms, Written };

// The longest text of a point that writePlainPoint writes: coordinates and
// whole metres of at most 16 bytes each, a sign, a point and hundredths,
// and a line end. A constant, so that no point works it out.
template <bool track>
inline constexpr std::size_t kLongestPlainPoint =
    kml_template::kPoint<track>.before.size() + kml_template::kPoint<track>.after.size() +
    (3 * 16 + 2 + 1 + 3 + 2);

// Copies `size` bytes, at most 16, as two loads and two stores of the
// largest width that fits, overlapping in the middle: a few steps whatever
// the size, where a byte loop takes one a byte.
template <typename Word>
void copyOverlapping(char* out, const char* in, std::size_t size) {
  Word head, tail;
  std::memcpy(&head, in, sizeof head);
  std::memcpy(&tail, in + size - sizeof tail, sizeof tail);
  std::memcpy(out, &head, sizeof head);
  std::memcpy(out + size - sizeof tail, &tail, sizeof tail);
}

inline void copyShort(char* out, const char* in, std::size_t size) {
  if (size >= 8) {
    copyOverlapping<std::uint64_t>(out, in, size);
  } else if (size >= 4) {
    copyOverlapping<std::uint32_t>(out, in, size);
  } else if (size >= 2) {
    copyOverlapping<std::uint16_t>(out, in, size);
  } else {
    *out = *in;
  }
}

// Eight bytes of a coordinate, loaded once, checked, and stored.
#ifdef ORVATRACE_HAVE_SSE2
// Held in a vector register: a 32-bit build would otherwise move each through
// two general registers and the stack, where a vector load of what two
// narrower stores just wrote must wait for both.
using CoordinateWord = __m128i;

inline CoordinateWord loadWord(const char* bytes) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
}

inline void storeWord(char* out, CoordinateWord word) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), word);
}

// Whether all 32 bytes of four words are printable ASCII other than &, < and
// >: the coordinates of a point, checked at once, sixteen bytes at a time.
// Compared as signed, bytes from 0x80 up are below 0x20 too.
inline bool arePlain(CoordinateWord a, CoordinateWord b, CoordinateWord c, CoordinateWord d) {
  const auto nonPlain = [](CoordinateWord low, CoordinateWord high) {
    const __m128i v = _mm_unpacklo_epi64(low, high);
    const __m128i controlOrHigh = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    const __m128i ampersand = _mm_cmpeq_epi8(v, _mm_set1_epi8('&'));
    const __m128i angleBracket =  // < or >
        _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'));
    return _mm_or_si128(controlOrHigh, _mm_or_si128(ampersand, angleBracket));
  };
  return _mm_movemask_epi8(_mm_or_si128(nonPlain(a, b), nonPlain(c, d))) == 0;
}

// Whether the latitude and the longitude, each as its head and tail, have
// every byte within the bounds of their forms; sixteen bytes at a time.
inline bool fitForms(CoordinateWord latitudeHead, CoordinateWord latitudeTail,
                     const CoordinateForm& latitudeForm, CoordinateWord longitudeHead,
                     CoordinateWord longitudeTail, const CoordinateForm& longitudeForm) {
  // Nonzero where a byte is below its lowest or above its highest.
  const auto outside = [](CoordinateWord head, CoordinateWord tail, const CoordinateForm& form) {
    const __m128i bytes = _mm_unpacklo_epi64(head, tail);
    const __m128i lowest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(form.lowest.data()));
    const __m128i highest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(form.highest.data()));
    return _mm_or_si128(_mm_subs_epu8(lowest, bytes), _mm_subs_epu8(bytes, highest));
  };
  const __m128i either = _mm_or_si128(outside(latitudeHead, latitudeTail, latitudeForm),
                                      outside(longitudeHead, longitudeTail, longitudeForm));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(either, _mm_setzero_si128())) == 0xFFFF;
}
#else
using CoordinateWord = std::uint64_t;

inline CoordinateWord loadWord(const char* bytes) {
  CoordinateWord word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline void storeWord(char* out, CoordinateWord word) { std::memcpy(out, &word, sizeof word); }

// Whether all 32 bytes of four words are printable ASCII other than &, < and
// >: the coordinates of a point, checked at once.
inline bool arePlain(CoordinateWord a, CoordinateWord b, CoordinateWord c, CoordinateWord d) {
  return (nonPlainXmlBytes(a) | nonPlainXmlBytes(b) | nonPlainXmlBytes(c) | nonPlainXmlBytes(d)) ==
         0;
}

// Whether the latitude and the longitude, each as its head and tail, have
// every byte within the bounds of their forms.
inline bool fitForms(CoordinateWord latitudeHead, CoordinateWord latitudeTail,
                     const CoordinateForm& latitudeForm, CoordinateWord longitudeHead,
                     CoordinateWord longitudeTail, const CoordinateForm& longitudeForm) {
  const auto fits = [](CoordinateWord head, CoordinateWord tail, const CoordinateForm& form) {
    unsigned char bytes[16];
    std::memcpy(bytes, &head, 8);
    std::memcpy(bytes + 8, &tail, 8);
    for (std::size_t i = 0; i < 16; ++i) {
      if (bytes[i] < form.lowest[i] || bytes[i] > form.highest[i]) return false;
    }
    return true;
  };
  return fits(latitudeHead, latitudeTail, latitudeForm) &&
         fits(longitudeHead, longitudeTail, longitudeForm);
}
#endif

// Writes the point as a coordinate line, or as a gx:coord when `track`, at
// `buffer` + `used`, which has room for kLongestPlainPoint<track> bytes, and
// adds its size to `used`: the altitude exactly when `exact`, else in whole
// metres, and the line end, the first `lineEndSize` bytes of `lineEnd`. A
// coordinate of 8 to 16 bytes is two words, the second overlapping the
// first where it is shorter than 16: all four are checked at once, then
// stored. Returns NotWritten, having written nothing, for other lengths,
// text that needs escaping or an altitude of more than 16 digits; else
// OfTheForms when both coordinates are of `latitudeForm` and
// `longitudeForm`, the forms of the point before, and Written when they are
// yet to be told (see tellCoordinates). The writer's buffer and line end are
// taken by reference, to be read where they are used, after the stores of
// the line that a char pointer may alias: held in registers across them
// instead, they would crowd those of the record loop.
template <bool track, bool exact>
PlainPoint writePlainPoint(char* const& buffer, std::size_t& used, std::string_view latitude,
                           std::string_view longitude, std::string_view rawAltitude,
                           const CoordinateForm& latitudeForm, const CoordinateForm& longitudeForm,
                           const std::array<char, 2>& lineEnd, const std::size_t& lineEndSize) {
  constexpr const kml_template::PointTemplate& kText = kml_template::kPoint<track>;
  const AltitudeOf<exact> altitude = writtenAltitude<exact>(rawAltitude);
  if (latitude.size() - 8 > 8 || longitude.size() - 8 > 8 || altitude.digits.size() > 16) {
    return PlainPoint::NotWritten;  // also below 8
  }
  const CoordinateWord longitudeHead = loadWord(longitude.data());
  const CoordinateWord longitudeTail = loadWord(longitude.data() + longitude.size() - 8);
  const CoordinateWord latitudeHead = loadWord(latitude.data());
  const CoordinateWord latitudeTail = loadWord(latitude.data() + latitude.size() - 8);
  // Coordinates of the forms of the point before are readable, and need no
  // escaping; others may.
  const bool ofTheForms = latitude.size() == latitudeForm.size &&
                          longitude.size() == longitudeForm.size &&
                          fitForms(latitudeHead, latitudeTail, latitudeForm, longitudeHead,
                                   longitudeTail, longitudeForm);
  if (!ofTheForms && !arePlain(longitudeHead, longitudeTail, latitudeHead, latitudeTail)) {
    return PlainPoint::NotWritten;
  }
  char* out = buffer + used;
  std::memcpy(out, kText.before.data(), kText.before.size());
  out += kText.before.size();
  storeWord(out, longitudeHead);
  storeWord(out + longitude.size() - 8, longitudeTail);
  out += longitude.size();
  *out++ = kText.between;
  storeWord(out, latitudeHead);
  storeWord(out + latitude.size() - 8, latitudeTail);
  out += latitude.size();
  *out++ = kText.between;
  *out = '-';
  out += altitude.negative;
  copyShort(out, altitude.digits.data(), altitude.digits.size());
  out += altitude.digits.size();
  if constexpr (exact) {
    if (altitude.fractionSize > 0) {
      out[0] = '.';
      std::memcpy(out + 1, altitude.fraction.data(), 2);
      out += 1 + altitude.fractionSize;
    }
  }
  if constexpr (!kText.after.empty()) {
    std::memcpy(out, kText.after.data(), kText.after.size());
    out += kText.after.size();
  }
  // Both bytes of the line end are stored; the second is overwritten next
  // when the line end is a single line feed.
  std::memcpy(out, lineEnd.data(), 2);
  out += lineEndSize;
  used = static_cast<std::size_t>(out - buffer);
  return ofTheForms ? PlainPoint::OfTheForms : PlainPoint::Written;
}

// Tells whether the coordinates are readable (isReadableCoordinate), byte by
// byte, and makes the forms of readable ones `latitudeForm` and
// `longitudeForm`, for the points after: for a point that writePlainPoint
// wrote as Written, or that it did not write.
bool tellCoordinates(std::string_view latitude, std::string_view longitude,
                     CoordinateForm& latitudeForm, CoordinateForm& longitudeForm);

}  // namespace orvatrace

#endif  // ORVATRACE_KML_PLAIN_POINTS_H_
