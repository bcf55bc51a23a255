// Feeds arbitrary bytes through the dialogue, the reader and the writer, and
// checks that the document is well-formed XML (by expat) with exactly one
// coordinate line for every point of the log that has a valid altitude, and
// that converting the log in small pieces, on one thread or two, makes the same
// paths and warnings as converting it in one go, and a KMZ whose entry
// inflates back to the same document; so must the same fields laid out one a
// line and with no line feeds (as KML).
//
// The input is the console input, then a 0 byte, then the log (all console
// input when there is no 0 byte). The log is read in the smallest blocks, so
// that records cross block boundaries as often as they can.

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../conversions.h"
#include "../tzif_bytes.h"
#include "convert/convert_log.h"
#include "convert/record_loop.h"
#include "frontend/dialogue.h"
#include "gpslog/track_log_reader.h"
#include "kml/kml_path_writer.h"

namespace {

using orvatrace::KmlPathWriter;
using orvatrace::TrackLogReader;

[[noreturn]] void fail(const char* what, const std::string& document) {
  std::fprintf(stderr, "%s\n--- document ---\n%s\n--- end ---\n", what, document.c_str());
  std::abort();
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Counts the points with a valid altitude the plain way, field by field, as
// an oracle for the reader.
std::size_t countPoints(std::string_view log) {
  std::vector<std::string_view> fields;
  for (std::size_t i = 0; i < log.size();) {
    while (i < log.size() && isSpace(log[i])) ++i;
    const std::size_t start = i;
    while (i < log.size() && !isSpace(log[i])) ++i;
    if (i > start) fields.push_back(log.substr(start, i - start));
  }
  std::size_t points = 0;
  for (std::size_t f = 0; f + 4 <= fields.size();) {
    if (fields[f + 2] == "Start") {
      f += 4;
      continue;
    }
    if (f + 5 > fields.size()) break;
    std::string_view altitude = fields[f + 4];
    if (altitude[0] == '+' || altitude[0] == '-') altitude.remove_prefix(1);
    if (!altitude.empty() && altitude[0] >= '0' && altitude[0] <= '9') ++points;
    f += 5;
  }
  return points;
}

// Collects the text of the coordinates elements.
struct Coordinates {
  int depth = 0;
  std::string text;
};

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char**) {
  auto* c = static_cast<Coordinates*>(data);
  if (std::strcmp(name, "coordinates") == 0 || c->depth > 0) ++c->depth;
}

void XMLCALL endElement(void* data, const XML_Char*) {
  auto* c = static_cast<Coordinates*>(data);
  if (c->depth > 0) --c->depth;
}

void XMLCALL characters(void* data, const XML_Char* text, int length) {
  auto* c = static_cast<Coordinates*>(data);
  if (c->depth > 0) c->text.append(text, static_cast<std::size_t>(length));
}

// Counts the whens and coordinates of each gx:Track, which must be equal.
struct TrackCounts {
  bool inTrack = false;
  std::size_t whens = 0;
  std::size_t coords = 0;
  bool unequal = false;
};

void XMLCALL startTrackElement(void* data, const XML_Char* name, const XML_Char**) {
  auto* c = static_cast<TrackCounts*>(data);
  if (std::strcmp(name, "gx:Track") == 0) {
    c->inTrack = true;
    c->whens = c->coords = 0;
  }
  if (c->inTrack && std::strcmp(name, "when") == 0) ++c->whens;
  if (c->inTrack && std::strcmp(name, "gx:coord") == 0) ++c->coords;
}

void XMLCALL endTrackElement(void* data, const XML_Char* name) {
  auto* c = static_cast<TrackCounts*>(data);
  if (std::strcmp(name, "gx:Track") != 0) return;
  c->inTrack = false;
  if (c->whens != c->coords || c->whens == 0) c->unequal = true;
}

// A timed document's paths, after a head of their own, are well-formed,
// and each of its tracks has a when for every coordinate.
void checkTracks(const std::string& paths) {
  const std::string document = "<kml><Document>" + paths;
  TrackCounts counts;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &counts);
  XML_SetElementHandler(parser, startTrackElement, endTrackElement);
  const bool wellFormed =
      XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  if (!wellFormed) fail("a timed document is not well-formed XML", document);
  if (counts.unequal) fail("a track's whens and coordinates differ in number", document);
}

const orvatrace::TimeOptions kTrack;
const orvatrace::TimeOptions kSpan = [] {
  orvatrace::TimeOptions time;
  time.output = orvatrace::TimeOutput::Span;
  time.offsetMinutes = -90;
  time.offsetGiven = true;
  return time;
}();
// The paths' figures, with a track and alone: a small threshold and speed,
// so that the fuzzer's few points climb and move.
const orvatrace::TimeOptions kTrackWithFigures =
    orvatrace::withFigures(orvatrace::TimeOutput::Track, 3, 0.001);
const orvatrace::TimeOptions kFigures = orvatrace::withFigures(orvatrace::TimeOutput::None, 0, 0);
// Local times by a zone's rules: one that skips and repeats an hour every
// day of 2026-06-14, so that the fuzzer's few times meet both.
const orvatrace::TimeOptions kSpanInAZone = [] {
  orvatrace::TimeOptions time;
  time.output = orvatrace::TimeOutput::Span;
  auto rules = std::make_shared<orvatrace::TimeZoneRules>();
  std::string error;
  rules->read(orvatrace::tzifBytes({0, 3600, 0}, {1781398800, 1781413200}, {1, 2}, ""), error);
  time.zone = rules;
  time.offsetGiven = true;
  return time;
}();

// Paths split at gaps: a track at gaps of more than a second, with its
// figures, and the parts alone at any later time.
const orvatrace::TimeOptions kTrackSplit =
    orvatrace::splitAtGaps(orvatrace::TimeOutput::Track, 1, true);
const orvatrace::TimeOptions kPartsAlone =
    orvatrace::splitAtGaps(orvatrace::TimeOutput::None, 0, false);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string consoleInput(input.substr(0, split));
  const std::string log(split == std::string_view::npos ? std::string_view()
                                                        : input.substr(split + 1));

  std::istringstream console(consoleInput), logStream(log);
  std::ostringstream consoleOut, documentOut;
  TrackLogReader reader(logStream, 64);
  KmlPathWriter writer(documentOut, "\n");
  writer.writeHead();
  if (!orvatrace::runDialogue(console, consoleOut, consoleOut, {}, true, writer)) {
    fail("the dialogue failed", "");
  }
  orvatrace::WarningList warnings;
  orvatrace::PlainPaths<KmlPathWriter> paths(writer);
  orvatrace::convertRecords(reader, paths, warnings);
  if (reader.status() != TrackLogReader::Status::End) fail("the reader failed", "");
  if (!writer.finish()) fail("a write failed", "");
  const std::string document = documentOut.str();

  Coordinates coordinates;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &coordinates);
  XML_SetElementHandler(parser, startElement, endElement);
  XML_SetCharacterDataHandler(parser, characters);
  const bool wellFormed =
      XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
  const std::string error = wellFormed ? "" : XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  if (!wellFormed) fail(("not well-formed XML: " + error).c_str(), document);

  std::size_t lines = 0;
  std::istringstream coordinateText(coordinates.text);
  for (std::string line; std::getline(coordinateText, line);) {
    if (line.find_first_not_of(' ') != std::string::npos) ++lines;
  }
  if (lines != countPoints(log))
    fail("coordinate lines differ from the points of the log", document);

  orvatrace::ConversionOptions options;
  options.pieceSize = 1 + size % 32;
  options.outputLimit = size % 2 == 0 ? 64 : 1 << 20;
  // Two threads take turns for every piece, which costs far more than the
  // conversion of a small input; the guesses are the same on one.
  options.workers = size % 3 == 0 ? 2 : 1;
  // The log as it is, and laid out as one field a line and with no line
  // feeds, where pieces begin inside records.
  std::string oneFieldALine = log, noLineFeeds = log;
  std::replace(oneFieldALine.begin(), oneFieldALine.end(), ' ', '\n');
  std::replace(noLineFeeds.begin(), noLineFeeds.end(), '\n', ' ');
  // The default document, or the timed forms and the altitude mode, each
  // for some inputs.
  const orvatrace::DocumentKind kinds[] = {
      {},
      {&kTrack, orvatrace::AltitudeMode::Unset},
      {&kSpan, orvatrace::AltitudeMode::Absolute},
      {nullptr, orvatrace::AltitudeMode::RelativeToGround},
      {&kTrackWithFigures, orvatrace::AltitudeMode::Unset},
      {&kFigures, orvatrace::AltitudeMode::Absolute},
      {&kSpanInAZone, orvatrace::AltitudeMode::Unset},
      {&kTrackSplit, orvatrace::AltitudeMode::ClampToGround},
      {&kPartsAlone, orvatrace::AltitudeMode::Unset},
  };
  const orvatrace::DocumentKind& kind = kinds[size / 5 % std::size(kinds)];
  for (const std::string* shape :
       {&log, &std::as_const(oneFieldALine), &std::as_const(noLineFeeds)}) {
    const orvatrace::Conversion atOnce = orvatrace::convertAtOnce(*shape, 64, kind);
    if (kind.time != nullptr) checkTracks(atOnce.document);
    const orvatrace::Conversion inPieces = orvatrace::convertLogInPieces(*shape, options, kind);
    if (inPieces.document != atOnce.document) fail("pieces make other paths", inPieces.document);
    if (inPieces.warnings != atOnce.warnings)
      fail("pieces make other warnings", orvatrace::toString(inPieces.warnings));
    // The same pieces deflated, each by its thread, into a KMZ, inflated
    // back; for the log as it stands only, since a deflater's state costs
    // more to make and reset than the conversion of a small input.
    if (shape != &log) continue;
    bool whole = false;
    const orvatrace::Conversion kmz = orvatrace::convertLogToKmz(*shape, options, whole, kind);
    if (kmz.document != atOnce.document) fail("the KMZ holds another document", kmz.document);
    if (whole != (atOnce.result.status == orvatrace::ConversionStatus::Complete)) {
      fail("the KMZ is not whole", kmz.document);
    }
  }
  return 0;
}
