#include "kml/kml_path_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "base/simd.h"
#include "base/utf8.h"

namespace orvatrace {
namespace {

// Bytes that stand for themselves in XML text: tab, printable ASCII and DEL,
// except the markup characters &, < and >.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  plain['\t'] = true;
  for (int c = 0x20; c <= 0x7F; ++c) plain[c] = true;
  plain['&'] = plain['<'] = plain['>'] = false;
  return plain;
}();

// Windows-1252 bytes 0x80 to 0x9F; 0 marks the five unassigned ones. From
// 0xA0 on, Windows-1252 agrees with Unicode.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

struct Utf8Char {
  std::array<char, 3> bytes;
  unsigned char size;
};

constexpr Utf8Char encodeUtf8(char32_t c) {
  if (c < 0x800) {
    return {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}, 2};
  }
  return {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
           static_cast<char>(0x80 | (c & 0x3F))},
          3};
}

// What a byte that is not part of valid UTF-8 is written as: the character
// it stands for in Windows-1252, the encoding such logs most likely use.
constexpr std::array<Utf8Char, 128> kStrayByteText = [] {
  std::array<Utf8Char, 128> text{};
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char32_t c = b < 0xA0 ? kWindows1252High[b - 0x80] : static_cast<char32_t>(b);
    text[b - 0x80] = encodeUtf8(c == 0 ? utf8::kReplacement : c);
  }
  return text;
}();

// U+FFFE and U+FFFF are well-formed UTF-8 but not XML characters.
bool isNonCharacter(const unsigned char* p, std::size_t length) {
  return length == 3 && p[0] == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF);
}

// A point's altitude as written: rawAltitude / 100, truncated toward zero,
// or exactly: its whole metres and the hundredths without trailing zeros.
struct WholeMetres {
  bool negative;
  std::string_view digits;
};
struct Altitude {
  bool negative;
  std::string_view digits;  // of the whole metres
  std::array<char, 2> fraction;
  std::size_t fractionSize;
};
// The smaller for whole metres, which a compiler keeps in registers.
template <bool exact>
using AltitudeOf = std::conditional_t<exact, Altitude, WholeMetres>;

// Works on the digits, so that no value is too large: splits off the last
// two digits and drops the leading zeros.
template <bool exact>
AltitudeOf<exact> writtenAltitude(std::string_view rawAltitude) {
  const bool negative = rawAltitude.front() == '-';
  const bool hasSign = negative || rawAltitude.front() == '+';
  const char* first = rawAltitude.data() + hasSign;
  const char* const end = rawAltitude.data() + rawAltitude.size();
  const char* last = end - std::min<std::size_t>(2, static_cast<std::size_t>(end - first));
  if constexpr (!exact) {
    // Built at its returns only, which leaves the whole metres as little
    // work as they had before exact altitudes.
    while (first < last && *first == '0') ++first;
    if (first == last) return {false, "0"};  // never "-0"
    return {negative, std::string_view(first, static_cast<std::size_t>(last - first))};
  } else {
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
}

// How a point is written, as a LineString's coordinate line or a gx:coord:
// what comes before, between and after its three values.
template <bool track>
struct PointText {
  static constexpr std::string_view kBefore = track ? "    <gx:coord>" : "    ";
  static constexpr char kBetween = track ? ' ' : ',';
  static constexpr std::string_view kAfter = track ? "</gx:coord>" : "";
};

std::string_view altitudeModeText(AltitudeMode mode) {
  switch (mode) {
    case AltitudeMode::ClampToGround:
      return "clampToGround";
    case AltitudeMode::RelativeToGround:
      return "relativeToGround";
    case AltitudeMode::Absolute:
      return "absolute";
    case AltitudeMode::Unset:
      break;
  }
  return {};
}

// The decimal digits of a number, as path numbers are written.
class NumberText {
 public:
  std::string_view of(std::uint64_t value) {
    char* first = std::end(digits_);
    do {
      *--first = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    return std::string_view(first, static_cast<std::size_t>(std::end(digits_) - first));
  }

 private:
  char digits_[20];
};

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

void copyShort(char* out, const char* in, std::size_t size) {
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

// Nonzero when some byte of `word` is not printable ASCII or is &, < or >.
// Tests all eight bytes at once: (x - k) has a byte's high bit set where a
// byte of x is below k (or was already 0x80 or more), and x ^ c has a zero
// byte where x holds c. A borrow can only mark bytes above a true find.
std::uint64_t nonPlainBytes(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighBits = kOnes * 0x80;
  const auto zeroBytes = [](std::uint64_t x) { return (x - kOnes) & ~x; };
  const std::uint64_t controlOrHigh = (word - kOnes * 0x20) | word;
  const std::uint64_t ampersand = zeroBytes(word ^ (kOnes * '&'));
  const std::uint64_t angleBracket = zeroBytes((word | (kOnes * 0x02)) ^ (kOnes * '>'));  // < or >
  return (controlOrHigh | ampersand | angleBracket) & kHighBits;
}

// Whether the eight bytes at `bytes` are printable ASCII other than &, <
// and >, which stand for themselves in XML text.
bool isPlainWord(const unsigned char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return nonPlainBytes(word) == 0;
}

// Eight bytes of a coordinate, loaded once, checked, and stored.
#ifdef ORVATRACE_HAVE_SSE2
// Held in a vector register: a 32-bit build would otherwise move each through
// two general registers and the stack, where a vector load of what two
// narrower stores just wrote must wait for both.
using CoordinateWord = __m128i;

CoordinateWord loadWord(const char* bytes) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
}

void storeWord(char* out, CoordinateWord word) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), word);
}

// Whether all 32 bytes of four words are printable ASCII other than &, < and
// >: the coordinates of a point, checked at once, sixteen bytes at a time.
// Compared as signed, bytes from 0x80 up are below 0x20 too.
bool arePlain(CoordinateWord a, CoordinateWord b, CoordinateWord c, CoordinateWord d) {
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
bool fitForms(CoordinateWord latitudeHead, CoordinateWord latitudeTail,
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

CoordinateWord loadWord(const char* bytes) {
  CoordinateWord word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

void storeWord(char* out, CoordinateWord word) { std::memcpy(out, &word, sizeof word); }

// Whether all 32 bytes of four words are printable ASCII other than &, < and
// >: the coordinates of a point, checked at once.
bool arePlain(CoordinateWord a, CoordinateWord b, CoordinateWord c, CoordinateWord d) {
  return (nonPlainBytes(a) | nonPlainBytes(b) | nonPlainBytes(c) | nonPlainBytes(d)) == 0;
}

// Whether the latitude and the longitude, each as its head and tail, have
// every byte within the bounds of their forms.
bool fitForms(CoordinateWord latitudeHead, CoordinateWord latitudeTail,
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

}  // namespace

KmlPathWriter::KmlPathWriter(std::ostream& out, std::string_view lineEnd, const DocumentForm& form)
    : KmlPathWriter(out, lineEnd, nullptr, form) {}

KmlPathWriter::KmlPathWriter(std::ostream& out, std::string_view lineEnd, char* buffer,
                             const DocumentForm& form)
    : out_(out),
      lineEnd_{lineEnd.empty() ? '\n' : lineEnd[0], lineEnd.size() < 2 ? '\0' : lineEnd[1]},
      lineEndSize_(std::clamp<std::size_t>(lineEnd.size(), 1, 2)),
      // One byte more than is used, for the second byte of a line end.
      ownBuffer_(buffer == nullptr ? new char[kBufferRoom] : nullptr),
      buffer_(buffer == nullptr ? ownBuffer_.get() : buffer),
      form_(form) {}

void KmlPathWriter::writeHead() {
  putLine("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  putLine(form_.timeNamespaces ? "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
                                 "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">"
                               : "<kml xmlns=\"http://earth.google.com/kml/2.2\">");
  putLine("  <Document>");
}

void KmlPathWriter::writeDocumentName(std::string_view name) {
  putElement("  <name>", name, "</name>");
}

void KmlPathWriter::writeDocumentDescription(std::string_view description) {
  putElement("  <description>", description, "</description>");
}

void KmlPathWriter::beginStyle() {
  putLine("  <Style id=\"linestyleid\">");
  putLine("   <LineStyle>");
}

void KmlPathWriter::writeLineColor(std::string_view color) {
  putElement("    <color>", color, "</color>");
}

void KmlPathWriter::writeLineWidth(std::string_view width) {
  putElement("    <width>", width, "</width>");
}

void KmlPathWriter::beginPolyStyle() {
  putLine("   </LineStyle>");
  putLine("   <PolyStyle>");
}

void KmlPathWriter::writePolyColor(std::string_view color) {
  putElement("    <color>", color, "</color>");
}

void KmlPathWriter::endStyle() {
  putLine("   </PolyStyle>");
  putLine("  </Style>");
}

void KmlPathWriter::beginPath(std::string_view label1, std::string_view label2) {
  openPlacemark(label1, label2);
  if (failed_) return;
  putLine("   <styleUrl>#linestyleid</styleUrl>");
  putLineHead();
}

void KmlPathWriter::beginPath(std::string_view label1, std::string_view label2, TimeSpanText span) {
  openPlacemark(label1, label2);
  if (failed_) return;
  putTimeSpan(span);
  putLine("   <styleUrl>#linestyleid</styleUrl>");
  putLineHead();
}

void KmlPathWriter::beginTrack(std::string_view label1, std::string_view label2,
                               TimeSpanText span) {
  openPlacemark(label1, label2);
  if (failed_) return;
  trackOpen_ = true;
  putTimeSpan(span);
  putLine("   <styleUrl>#linestyleid</styleUrl>");
  putLine("   <gx:Track>");
  putLine("    <extrude>1</extrude>");
  putLine("    <tessellate>1</tessellate>");
  if (form_.altitudeMode != AltitudeMode::Unset) {
    putElement("    <altitudeMode>", altitudeModeText(form_.altitudeMode), "</altitudeMode>");
  }
}

// Closes the path before, if any, and writes the new one's Placemark up to
// its description.
void KmlPathWriter::openPlacemark(std::string_view label1, std::string_view label2) {
  // The room for marks is made beforehand, so that a writer ahead of its
  // turn allocates nothing; a path beyond it fails the writer, as a full
  // stream would.
  if (marks_ != nullptr && marks_->size() == marks_->capacity()) {
    failed_ = true;
    return;
  }
  if (pathOpen()) closePath(false);
  ++pathCount_;
  pathOpen_ = true;
  trackOpen_ = false;
  putLine("  <Placemark>");
  put("   <name>LOG: ");
  putText(label1);
  put(" ");
  putText(label2);
  putLine("</name>");
  put("   <description>Path ");
  if (marks_ != nullptr) {
    marks_->push_back(handedOver_ + used_);
    put(std::string_view(&kPathNumberMark, 1));
  } else {
    putNumber(pathCount_);
  }
  putLine("</description>");
}

void KmlPathWriter::putTimeSpan(TimeSpanText span) {
  put("   <TimeSpan><begin>");
  putText(span.begin);
  put("</begin><end>");
  putText(span.end);
  putLine("</end></TimeSpan>");
}

void KmlPathWriter::putLineHead() {
  putLine("   <LineString>");
  putLine("   <extrude>1</extrude>");
  putLine("   <tessellate>1</tessellate>");
  if (form_.altitudeMode != AltitudeMode::Unset) {
    putElement("   <altitudeMode>", altitudeModeText(form_.altitudeMode), "</altitudeMode>");
  }
  putLine("   <coordinates>");
}

// The closing lines of a LineString between paths are indented one space
// less than those at the document's end: both are the document's fixed
// form, which readers of it compare byte for byte. A gx:Track has one form.
void KmlPathWriter::closePath(bool atDocumentEnd) {
  if (trackOpen_) {
    putLine("   </gx:Track>");
    putLine("  </Placemark>");
  } else if (atDocumentEnd) {
    putLine("    </coordinates>");
    putLine("   </LineString>");
    putLine("  </Placemark>");
  } else {
    putLine("   </coordinates>");
    putLine("  </LineString>");
    putLine(" </Placemark>");
  }
}

bool KmlPathWriter::writePoint(std::string_view latitude, std::string_view longitude,
                               std::string_view rawAltitude) {
  return writePointAs<PointShape::Line>(latitude, longitude, rawAltitude);
}

bool KmlPathWriter::writeTrackPoint(std::string_view latitude, std::string_view longitude,
                                    std::string_view rawAltitude) {
  return writePointAs<PointShape::TrackCoord>(latitude, longitude, rawAltitude);
}

void KmlPathWriter::writeWhen(std::string_view when) {
  constexpr std::string_view kOpen = "    <when>", kClose = "</when>";
  const std::size_t size = kOpen.size() + when.size() + kClose.size() + lineEndSize_;
  if (size > kBufferSize - used_) flush();
  // A time written by this program is plain text: one copy into the buffer.
  if (size > kBufferSize - used_ || !std::all_of(when.begin(), when.end(), [](char c) {
        return kPlainBytes[static_cast<unsigned char>(c)];
      })) {
    put(kOpen);
    putText(when);
    put(kClose);
    endLine();
    return;
  }
  char* out = buffer_ + used_;
  std::memcpy(out, kOpen.data(), kOpen.size());
  out += kOpen.size();
  std::memcpy(out, when.data(), when.size());
  out += when.size();
  std::memcpy(out, kClose.data(), kClose.size());
  out += kClose.size();
  std::memcpy(out, lineEnd_.data(), lineEndSize_);
  used_ += size;
}

template <KmlPathWriter::PointShape shape>
bool KmlPathWriter::writePointAs(std::string_view latitude, std::string_view longitude,
                                 std::string_view rawAltitude) {
  using Text = PointText<shape == PointShape::TrackCoord>;
  // The longest text of a point that writePlainPoint writes: coordinates
  // and whole metres of at most 16 bytes each, a sign, a point and
  // hundredths, and a line end. A constant, so that no point works it out.
  constexpr std::size_t kLongestPlain =
      Text::kBefore.size() + 3 * 16 + 2 + 1 + 3 + Text::kAfter.size() + 2;
  if (kBufferSize - used_ < kLongestPlain) flush();  // which empties the buffer
  // Whole metres or exact, settled here once, so that the plain point does
  // no work for the form it is not. A LineString's exact altitudes, which
  // only --altitude-mode asks for, are written out of the record loop,
  // where a second copy would crowd the registers of the default document.
  PlainPoint plain;
  if constexpr (shape == PointShape::TrackCoord) {
    plain = writePlainPoint<shape, true>(latitude, longitude, rawAltitude);
  } else if (form_.exactAltitudes) {
    plain = writeExactPlainLine(latitude, longitude, rawAltitude);
  } else {
    plain = writePlainPoint<shape, false>(latitude, longitude, rawAltitude);
  }
  switch (plain) {
    case PlainPoint::OfTheForms:
      return true;
    case PlainPoint::Written:
      return tellCoordinates(latitude, longitude);
    case PlainPoint::NotWritten:
      break;
  }
  return writeEscapedPoint<shape>(latitude, longitude, rawAltitude);
}

KmlPathWriter::PlainPoint KmlPathWriter::writeExactPlainLine(std::string_view latitude,
                                                             std::string_view longitude,
                                                             std::string_view rawAltitude) {
  return writePlainPoint<PointShape::Line, true>(latitude, longitude, rawAltitude);
}

// Kept out of the record loop, which it would only crowd: few points come
// here.
template <KmlPathWriter::PointShape shape>
bool KmlPathWriter::writeEscapedPoint(std::string_view latitude, std::string_view longitude,
                                      std::string_view rawAltitude) {
  using Text = PointText<shape == PointShape::TrackCoord>;
  put(Text::kBefore);
  putText(longitude);
  put(std::string_view(&Text::kBetween, 1));
  putText(latitude);
  put(std::string_view(&Text::kBetween, 1));
  putAltitude(rawAltitude, shape == PointShape::TrackCoord || form_.exactAltitudes);
  put(Text::kAfter);
  endLine();
  return tellCoordinates(latitude, longitude);
}

bool KmlPathWriter::tellCoordinates(std::string_view latitude, std::string_view longitude) {
  if (!areReadableCoordinates(latitude, longitude)) return false;
  latitudeForm_ = usualFormOf(latitude, kLatitudeLimit);
  longitudeForm_ = usualFormOf(longitude, kLongitudeLimit);
  return true;
}

// The coordinate line of nearly every point in one go. A coordinate of 8 to
// 16 bytes is two words, the second overlapping the first where it is shorter
// than 16: all four are checked at once, then stored. Returns NotWritten,
// having written nothing, for other lengths, text that needs escaping or an
// altitude of more than 16 digits; else OfTheForms when both coordinates are
// of the forms of the point before, and Written when they are yet to be told.
template <KmlPathWriter::PointShape shape, bool exact>
KmlPathWriter::PlainPoint KmlPathWriter::writePlainPoint(std::string_view latitude,
                                                         std::string_view longitude,
                                                         std::string_view rawAltitude) {
  using Text = PointText<shape == PointShape::TrackCoord>;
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
  const bool ofTheForms = latitude.size() == latitudeForm_.size &&
                          longitude.size() == longitudeForm_.size &&
                          fitForms(latitudeHead, latitudeTail, latitudeForm_, longitudeHead,
                                   longitudeTail, longitudeForm_);
  if (!ofTheForms && !arePlain(longitudeHead, longitudeTail, latitudeHead, latitudeTail)) {
    return PlainPoint::NotWritten;
  }
  char* out = buffer_ + used_;
  std::memcpy(out, Text::kBefore.data(), Text::kBefore.size());
  out += Text::kBefore.size();
  storeWord(out, longitudeHead);
  storeWord(out + longitude.size() - 8, longitudeTail);
  out += longitude.size();
  *out++ = Text::kBetween;
  storeWord(out, latitudeHead);
  storeWord(out + latitude.size() - 8, latitudeTail);
  out += latitude.size();
  *out++ = Text::kBetween;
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
  if constexpr (!Text::kAfter.empty()) {
    std::memcpy(out, Text::kAfter.data(), Text::kAfter.size());
    out += Text::kAfter.size();
  }
  // Both bytes of the line end are stored; the second is overwritten next
  // when the line end is a single line feed.
  std::memcpy(out, lineEnd_.data(), 2);
  out += lineEndSize_;
  used_ = static_cast<std::size_t>(out - buffer_);
  return ofTheForms ? PlainPoint::OfTheForms : PlainPoint::Written;
}

void KmlPathWriter::endPath() {
  if (pathOpen()) closePath(true);
  pathOpen_ = false;
}

void KmlPathWriter::continueAfter(std::uint64_t pathCount, bool lastPathOpen) {
  pathCount_ = pathCount;
  pathOpen_ = pathCount > 0 && lastPathOpen;
  trackOpen_ = false;
  marks_ = nullptr;
}

void KmlPathWriter::leavePathNumbersOut(bool pathOpen, MarkOffsets& marks) {
  pathCount_ = 0;
  pathOpen_ = pathOpen;
  marks.clear();
  marks_ = &marks;
}

bool KmlPathWriter::finish() {
  if (pathOpen()) closePath(true);
  putLine(" </Document>");
  put("</kml>");
  flush();
  if (!failed_ && !out_.flush()) failed_ = true;
  return !failed_;
}

void KmlPathWriter::put(std::string_view bytes) {
  if (bytes.size() > kBufferSize - used_) {
    flush();
    if (bytes.size() > kBufferSize) {
      handedOver_ += bytes.size();
      if (!failed_ && !out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        failed_ = true;
      }
      return;
    }
  }
  std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

// Copies runs of plain bytes and well-formed UTF-8 as they are, and replaces
// only the bytes that XML text cannot hold as they stand.
void KmlPathWriter::putText(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  const auto* run = p;
  auto flushRun = [&] { put(std::string_view(reinterpret_cast<const char*>(run), p - run)); };
  for (;;) {
    // Eight bytes at a time while they are printable ASCII other than &, <
    // and >, then byte by byte up to the next that is not plain.
    while (end - p >= 8 && isPlainWord(p)) p += 8;
    while (p < end && kPlainBytes[*p]) ++p;
    if (p == end) break;
    const unsigned char b = *p;
    if (b >= 0x80) {
      const std::string_view rest(reinterpret_cast<const char*>(p),
                                  static_cast<std::size_t>(end - p));
      if (const std::size_t length = utf8::wellFormedLength(rest)) {
        if (!isNonCharacter(p, length)) {
          p += length;
          continue;
        }
        flushRun();
        put(utf8::kReplacementText);
        run = p += length;
        continue;
      }
    }
    flushRun();
    switch (b) {
      case '&':
        put("&amp;");
        break;
      case '<':
        put("&lt;");
        break;
      case '>':
        put("&gt;");
        break;
      default:
        if (b < 0x80) {
          put(utf8::kReplacementText);  // a control character
        } else {
          const Utf8Char& c = kStrayByteText[b - 0x80];
          put(std::string_view(c.bytes.data(), c.size));
        }
    }
    run = ++p;
  }
  flushRun();
}

void KmlPathWriter::putAltitude(std::string_view rawAltitude, bool exact) {
  if (!exact) {
    const WholeMetres whole = writtenAltitude<false>(rawAltitude);
    if (whole.negative) put("-");
    put(whole.digits);
    return;
  }
  const Altitude altitude = writtenAltitude<true>(rawAltitude);
  if (altitude.negative) put("-");
  put(altitude.digits);
  if (altitude.fractionSize > 0) {
    put(".");
    put(std::string_view(altitude.fraction.data(), altitude.fractionSize));
  }
}

void KmlPathWriter::putNumber(std::uint64_t value) {
  NumberText text;
  put(text.of(value));
}

bool KmlPathWriter::writeNumbered(std::ostream& out, std::string_view text,
                                  const MarkOffsets& marks, std::uint64_t firstNumber) {
  const auto write = [&](std::string_view bytes) {
    return static_cast<bool>(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
  };
  std::uint64_t number = firstNumber;
  std::size_t written = 0;
  for (const std::uint64_t offset : marks) {
    const auto mark = static_cast<std::size_t>(offset);
    if (!write(text.substr(written, mark - written))) return false;
    NumberText digits;
    if (!write(digits.of(number++))) return false;
    written = mark + 1;
  }
  return write(text.substr(written));
}

void KmlPathWriter::putLine(std::string_view bytes) {
  put(bytes);
  endLine();
}

void KmlPathWriter::putElement(std::string_view open, std::string_view text,
                               std::string_view close) {
  put(open);
  putText(text);
  put(close);
  endLine();
}

void KmlPathWriter::rewind() {
  flush();
  if (!failed_ && !out_.seekp(0)) failed_ = true;
  handedOver_ = 0;
}

void KmlPathWriter::flush() {
  if (used_ > 0 && !failed_ && !out_.write(buffer_, static_cast<std::streamsize>(used_))) {
    failed_ = true;
  }
  handedOver_ += used_;
  used_ = 0;
}

}  // namespace orvatrace
