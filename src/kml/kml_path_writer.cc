#include "kml/kml_path_writer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "kml/altitude_text.h"
#include "kml/plain_points.h"
#include "kml/xml_text.h"

namespace orvatrace {
namespace {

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
  putLine(kml_template::kXmlDeclaration);
  putLine(form_.timeNamespaces ? kml_template::kTimedRoot : kml_template::kRoot);
  putLine(kml_template::kDocumentOpen);
}

void KmlPathWriter::writeDocumentName(std::string_view name) {
  putElement(kml_template::kDocumentNameOpen, name, kml_template::kNameClose);
}

void KmlPathWriter::writeDocumentDescription(std::string_view description) {
  putElement(kml_template::kDocumentDescriptionOpen, description, kml_template::kDescriptionClose);
}

void KmlPathWriter::beginStyle() {
  putLine(kml_template::kStyleOpen);
  putLine(kml_template::kLineStyleOpen);
}

void KmlPathWriter::writeLineColor(std::string_view color) {
  putElement(kml_template::kColorOpen, color, kml_template::kColorClose);
}

void KmlPathWriter::writeLineWidth(std::string_view width) {
  putElement(kml_template::kWidthOpen, width, kml_template::kWidthClose);
}

void KmlPathWriter::beginPolyStyle() {
  putLine(kml_template::kLineStyleClose);
  putLine(kml_template::kPolyStyleOpen);
}

void KmlPathWriter::writePolyColor(std::string_view color) {
  putElement(kml_template::kColorOpen, color, kml_template::kColorClose);
}

void KmlPathWriter::endStyle() {
  putLine(kml_template::kPolyStyleClose);
  putLine(kml_template::kStyleClose);
  if (form_.statistics) {
    for (const std::string_view line : kml_template::kStatisticsSchema) putLine(line);
  }
}

void KmlPathWriter::beginPath(std::string_view label1, std::string_view label2) {
  openPlacemark(label1, label2, nullptr);
  if (failed_) return;
  putLine(kml_template::kStyleUrl);
  putLineHead();
}

void KmlPathWriter::beginPath(std::string_view label1, std::string_view label2,
                              const TimeSpanText* span, const PathStatistics* statistics,
                              bool parts) {
  openPlacemark(label1, label2, statistics);
  if (failed_) return;
  if (span != nullptr) putTimeSpan(*span);
  putLine(kml_template::kStyleUrl);
  putStatistics(statistics);
  partsOpen_ = parts;
  if (parts) putLine(kml_template::kMultiGeometryOpen);
  putLineHead();
}

void KmlPathWriter::beginTrack(std::string_view label1, std::string_view label2, TimeSpanText span,
                               const PathStatistics* statistics, bool parts) {
  openPlacemark(label1, label2, statistics);
  if (failed_) return;
  trackOpen_ = true;
  putTimeSpan(span);
  putLine(kml_template::kStyleUrl);
  putStatistics(statistics);
  partsOpen_ = parts;
  if (parts) {
    putLine(kml_template::kMultiTrackOpen);
    putLine(kml_template::kMultiTrackInterpolate);
  }
  putTrackHead();
}

void KmlPathWriter::writePartBreak(bool track) {
  if (track) {
    putLine(kml_template::kTrackClose);
    putTrackHead();
  } else {
    putLine(kml_template::kCoordinatesClose);
    putLine(kml_template::kLineStringClose);
    putLineHead();
  }
}

void KmlPathWriter::putTrackHead() {
  putLine(kml_template::kTrackOpen);
  putLine(kml_template::kTrackExtrude);
  putLine(kml_template::kTrackTessellate);
  if (form_.altitudeMode != AltitudeMode::Unset) {
    putElement(kml_template::kTrackAltitudeModeOpen,
               kml_template::altitudeModeText(form_.altitudeMode),
               kml_template::kAltitudeModeClose);
  }
}

// Closes the path before, if any, and writes the new one's Placemark up to
// its description.
void KmlPathWriter::openPlacemark(std::string_view label1, std::string_view label2,
                                  const PathStatistics* statistics) {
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
  trackOpen_ = partsOpen_ = false;
  putLine(kml_template::kPlacemarkOpen);
  put(kml_template::kPathNameOpen);
  putText(label1);
  put(kml_template::kLabelSeparator);
  putText(label2);
  putLine(kml_template::kNameClose);
  put(kml_template::kPathDescriptionOpen);
  if (marks_ != nullptr) {
    marks_->push_back(handedOver_ + used_);
    put(std::string_view(&kPathNumberMark, 1));
  } else {
    putNumber(pathCount_);
  }
  if (form_.statistics && statistics != nullptr) {
    char line[kMaxStatisticsText];
    put(std::string_view(line, statisticsLine(*statistics, form_.units, line)));
  }
  putLine(kml_template::kDescriptionClose);
}

void KmlPathWriter::putStatistics(const PathStatistics* statistics) {
  if (!form_.statistics || statistics == nullptr) return;
  char fields[kMaxStatisticsText];
  put(kml_template::kStatisticsOpen);
  put(std::string_view(fields, statisticsFields(*statistics, fields)));
  putLine(kml_template::kStatisticsClose);
}

void KmlPathWriter::putTimeSpan(TimeSpanText span) {
  put(kml_template::kTimeSpanOpen);
  putText(span.begin);
  put(kml_template::kTimeSpanBetween);
  putText(span.end);
  putLine(kml_template::kTimeSpanClose);
}

void KmlPathWriter::putLineHead() {
  putLine(kml_template::kLineStringOpen);
  putLine(kml_template::kLineStringExtrude);
  putLine(kml_template::kLineStringTessellate);
  if (form_.altitudeMode != AltitudeMode::Unset) {
    putElement(kml_template::kLineStringAltitudeModeOpen,
               kml_template::altitudeModeText(form_.altitudeMode),
               kml_template::kAltitudeModeClose);
  }
  putLine(kml_template::kCoordinatesOpen);
}

// The closing lines, of a LineString between paths or at the document's
// end, or of a gx:Track.
void KmlPathWriter::closePath(bool atDocumentEnd) {
  if (trackOpen_) {
    putLine(kml_template::kTrackClose);
    if (partsOpen_) putLine(kml_template::kMultiTrackClose);
    putLine(kml_template::kPlacemarkClose);
  } else if (partsOpen_) {
    putLine(kml_template::kCoordinatesClose);
    putLine(kml_template::kLineStringClose);
    putLine(kml_template::kMultiGeometryClose);
    putLine(kml_template::kPlacemarkClose);
  } else if (atDocumentEnd) {
    putLine(kml_template::kCoordinatesClose);
    putLine(kml_template::kLineStringClose);
    putLine(kml_template::kPlacemarkClose);
  } else {
    putLine(kml_template::kCoordinatesCloseBetweenPaths);
    putLine(kml_template::kLineStringCloseBetweenPaths);
    putLine(kml_template::kPlacemarkCloseBetweenPaths);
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
  constexpr std::string_view kOpen = kml_template::kWhenOpen, kClose = kml_template::kWhenClose;
  const std::size_t size = kOpen.size() + when.size() + kClose.size() + lineEndSize_;
  if (size > kBufferSize - used_) flush();
  // A time written by this program is plain text: one copy into the buffer.
  if (size > kBufferSize - used_ || !std::all_of(when.begin(), when.end(), [](char c) {
        return isPlainXmlByte(static_cast<unsigned char>(c));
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
  constexpr bool kTrack = shape == PointShape::TrackCoord;
  if (kBufferSize - used_ < kLongestPlainPoint<kTrack>) flush();  // which empties the buffer
  // Whole metres or exact, settled here once, so that the plain point does
  // no work for the form it is not. A LineString's exact altitudes, which
  // only --altitude-mode asks for, are written out of the record loop,
  // where a second copy would crowd the registers of the default document.
  PlainPoint plain;
  if constexpr (kTrack) {
    plain = writePlainPoint<kTrack, true>(buffer_, used_, latitude, longitude, rawAltitude,
                                          latitudeForm_, longitudeForm_, lineEnd_, lineEndSize_);
  } else if (form_.exactAltitudes) {
    plain = writeExactPlainLine(latitude, longitude, rawAltitude);
  } else {
    plain = writePlainPoint<kTrack, false>(buffer_, used_, latitude, longitude, rawAltitude,
                                           latitudeForm_, longitudeForm_, lineEnd_, lineEndSize_);
  }
  switch (plain) {
    case PlainPoint::OfTheForms:
      return true;
    case PlainPoint::Written:
      return tellCoordinates(latitude, longitude, latitudeForm_, longitudeForm_);
    case PlainPoint::NotWritten:
      break;
  }
  return writeEscapedPoint<shape>(latitude, longitude, rawAltitude);
}

PlainPoint KmlPathWriter::writeExactPlainLine(std::string_view latitude, std::string_view longitude,
                                              std::string_view rawAltitude) {
  return writePlainPoint<false, true>(buffer_, used_, latitude, longitude, rawAltitude,
                                      latitudeForm_, longitudeForm_, lineEnd_, lineEndSize_);
}

// Kept out of the record loop, which it would only crowd: few points come
// here.
template <KmlPathWriter::PointShape shape>
bool KmlPathWriter::writeEscapedPoint(std::string_view latitude, std::string_view longitude,
                                      std::string_view rawAltitude) {
  constexpr const kml_template::PointTemplate& kText =
      kml_template::kPoint<shape == PointShape::TrackCoord>;
  put(kText.before);
  putText(longitude);
  put(std::string_view(&kText.between, 1));
  putText(latitude);
  put(std::string_view(&kText.between, 1));
  putAltitude(rawAltitude, shape == PointShape::TrackCoord || form_.exactAltitudes);
  put(kText.after);
  endLine();
  return tellCoordinates(latitude, longitude, latitudeForm_, longitudeForm_);
}

void KmlPathWriter::endPath() {
  if (pathOpen()) closePath(true);
  pathOpen_ = false;
}

void KmlPathWriter::continueAfter(std::uint64_t pathCount, bool lastPathOpen) {
  pathCount_ = pathCount;
  pathOpen_ = pathCount > 0 && lastPathOpen;
  trackOpen_ = partsOpen_ = false;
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
  putLine(kml_template::kDocumentClose);
  put(kml_template::kRootClose);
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

void KmlPathWriter::putText(std::string_view text) {
  writeXmlText(text, [this](std::string_view bytes) { put(bytes); });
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

// Copies each run between tags as it is, then turns the spaces between
// its values into commas: a space stays one only after a line end or
// another space, as in the indent.
std::size_t KmlPathWriter::TrackAsLine::rewrite(std::string_view bytes, char* out) {
  const char* in = bytes.data();
  const char* const end = in + bytes.size();
  char* written = out;
  while (in < end) {
    if (inTag_) {
      const auto* close = static_cast<const char*>(std::memchr(in, '>', end - in));
      if (close == nullptr) break;
      in = close + 1;
      inTag_ = false;
      continue;
    }
    const auto* open = static_cast<const char*>(std::memchr(in, '<', end - in));
    const char* const runEnd = open == nullptr ? end : open;
    const auto size = static_cast<std::size_t>(runEnd - in);
    std::memcpy(written, in, size);
    for (std::size_t at = 0; at < size; ++at) {
      const auto* space = static_cast<const char*>(std::memchr(in + at, ' ', size - at));
      if (space == nullptr) break;
      at = static_cast<std::size_t>(space - in);
      const char before = at == 0 ? before_ : in[at - 1];
      if (before != ' ' && before != '\n') written[at] = ',';
    }
    if (size > 0) before_ = runEnd[-1];
    written += size;
    in = runEnd;
    if (open != nullptr) {
      inTag_ = true;
      ++in;
    }
  }
  return static_cast<std::size_t>(written - out);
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
