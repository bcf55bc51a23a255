#ifndef ORVATRACE_TESTS_CONVERSIONS_H_
#define ORVATRACE_TESTS_CONVERSIONS_H_

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "convert/convert_log.h"
#include "convert/record_loop.h"
#include "convert/timed_paths.h"
#include "convert/warning_sink.h"
#include "deflated_text.h"
#include "gpslog/track_log_reader.h"
#include "kml/kml_path_writer.h"
#include "text_spool.h"
#include "zip/deflated_document.h"

namespace orvatrace {

inline bool operator==(const Warning& a, const Warning& b) {
  return a.line == b.line && a.kind == b.kind;
}

inline std::ostream& operator<<(std::ostream& out, const Warning& warning) {
  return out << "line " << warning.line << " kind " << static_cast<int>(warning.kind);
}

// The warnings of a conversion as data: all that a user is shown of them,
// the first WarningSink::kWithLines with their lines and how many there were.
struct Warnings {
  std::vector<Warning> shown;
  std::uint64_t count = 0;
  bool timesTakenAsUtc = false;  // the note on times without a zone

  bool operator==(const Warnings&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Warnings& warnings) {
  out << warnings.count << " warnings" << (warnings.timesTakenAsUtc ? " and the UTC note" : "")
      << ":";
  for (const Warning& warning : warnings.shown) out << " (" << warning << ")";
  return out;
}

inline std::string toString(const Warnings& warnings) {
  std::ostringstream out;
  out << warnings;
  return out.str();
}

// Keeps what a conversion passes on of its warnings, as the console would
// show it: a warning after the first kWithLines is only counted.
class WarningRecorder : public WarningSink {
 public:
  void warn(const Warning& warning) override {
    if (++warnings_.count <= kWithLines) warnings_.shown.push_back(warning);
  }
  void warnMore(std::uint64_t count) override { warnings_.count += count; }
  void warnTimesTakenAsUtc() override { warnings_.timesTakenAsUtc = true; }
  const Warnings& warnings() const { return warnings_; }

 private:
  Warnings warnings_;
};

// The times of a span's paths, of labels without a zone at
// `offsetMinutes`.
inline TimeOptions spanAtOffset(int offsetMinutes) {
  TimeOptions time;
  time.output = TimeOutput::Span;
  time.offsetMinutes = offsetMinutes;
  time.offsetGiven = true;
  return time;
}

// The times of tracks, read from the labels by `format`.
inline TimeOptions trackByFormat(const char* format) {
  TimeOptions time;
  std::string error;
  time.format.compile(format, error);
  return time;
}

// The times of `output`, with the paths' figures by a climb threshold of
// `climbThreshold` hundredths of a metre and a moving speed of
// `movingSpeed` metres a second.
inline TimeOptions withFigures(TimeOutput output, std::int64_t climbThreshold, double movingSpeed) {
  TimeOptions time;
  time.output = output;
  time.statistics = true;
  time.rules.climbThreshold = climbThreshold;
  time.rules.movingSpeed = movingSpeed;
  return time;
}

// The times of `output`, each path going on in a new part at a gap of
// more than `seconds` in its times, with the paths' figures if
// `statistics`.
inline TimeOptions splitAtGaps(TimeOutput output, std::int64_t seconds, bool statistics) {
  TimeOptions time = withFigures(output, 1000, 0.5);
  time.statistics = statistics;
  time.splitGap = seconds;
  return time;
}

// The form of a conversion's document: the default, or with the paths'
// times, and an altitude mode or none.
struct DocumentKind {
  const TimeOptions* time = nullptr;
  AltitudeMode altitudeMode = AltitudeMode::Unset;

  DocumentForm form() const { return documentForm(time, altitudeMode); }
};

// A spool in memory, its whens and coordinates with the faults `faults`.
struct StringSpool {
  explicit StringSpool(const TextSpool::Faults& faults = {}) : whens(faults), coords(faults) {}

  TextSpool whens;
  TextSpool coords;
  PathSpool spool() { return {&whens, &coords}; }
};

// The spools of a conversion in pieces, in memory, each with the faults
// `faults`.
class StringSpools {
 public:
  explicit StringSpools(std::size_t count, const TextSpool::Faults& faults = {})
      : each_(count, StringSpool(faults)) {
    for (StringSpool& spool : each_) spools_.push_back(spool.spool());
  }
  std::span<const PathSpool> spools() const { return spools_; }

 private:
  std::vector<StringSpool> each_;
  std::vector<PathSpool> spools_;
};

// What converting a log makes, without the document's head and style.
struct Conversion {
  std::string document;  // the paths and, after a whole conversion, the document's end
  Warnings warnings;
  ConversionResult result;
};

// The conversion in one go, by one reader and one writer: what every other
// way of converting must match.
inline Conversion convertAtOnce(std::istream& in,
                                std::size_t blockSize = TrackLogReader::kDefaultBlockSize,
                                const DocumentKind& kind = {}) {
  std::ostringstream document;
  TrackLogReader reader(in, blockSize);
  KmlPathWriter writer(document, "\n", kind.form());
  WarningList list;
  StringSpool spool;
  const PathSpool spools[] = {spool.spool()};
  PathSpools pool(spools);
  std::optional<TimedPaths<KmlPathWriter>> paths;
  if (kind.time != nullptr) {
    paths.emplace(*kind.time, pool, "\n", kind.form());
    TimedPathHandling<KmlPathWriter> handling(*paths, writer);
    convertRecords(reader, handling, list);
    if (reader.status() == TrackLogReader::Status::End && !writer.failed()) {
      paths->closePath(writer, list);
    }
  } else {
    PlainPaths<KmlPathWriter> handling(writer);
    convertRecords(reader, handling, list);
  }
  WarningRecorder warnings;
  std::uint64_t passed = 0;
  list.passOn(warnings, 0, passed);
  const bool spoolFailed = paths && paths->failed();
  if (paths && paths->timesWithoutZone() && reader.status() == TrackLogReader::Status::End &&
      !spoolFailed && !writer.failed()) {
    warnings.warnTimesTakenAsUtc();
  }
  Conversion conversion;
  conversion.warnings = warnings.warnings();
  conversion.result.pathCount = writer.pathCount();
  switch (reader.status()) {
    case TrackLogReader::Status::ReadError:
      conversion.result.status = ConversionStatus::ReadError;
      break;
    case TrackLogReader::Status::FieldTooLong:
      conversion.result.status = ConversionStatus::FieldTooLong;
      conversion.result.errorLine = reader.errorLine();
      break;
    case TrackLogReader::Status::Ok:
    case TrackLogReader::Status::End:
      if (spoolFailed) {
        conversion.result.status = ConversionStatus::SpoolFailed;
        break;
      }
      writer.finish();
      break;
  }
  writer.flush();
  conversion.document = document.str();
  return conversion;
}

inline Conversion convertAtOnce(const std::string& log,
                                std::size_t blockSize = TrackLogReader::kDefaultBlockSize,
                                const DocumentKind& kind = {}) {
  std::istringstream in(log);
  return convertAtOnce(in, blockSize, kind);
}

// The conversion by convertLog, into `document`; `document` is left out of
// the result. A timed document's spools are three in memory unless
// options.spools are given.
inline Conversion convertLogInto(std::istream& in, std::ostream& document,
                                 ConversionOptions options, const DocumentKind& kind = {}) {
  WarningRecorder warnings;
  KmlPathWriter writer(document, "\n", kind.form());
  StringSpools spools(3);
  options.time = kind.time;
  if (options.spools.empty()) options.spools = spools.spools();
  Conversion conversion;
  conversion.result = convertLog(in, writer, warnings, options);
  conversion.warnings = warnings.warnings();
  return conversion;
}

// The conversion by convertLog into a KMZ document; the document is the
// text of the archive's entry, as far as the archive goes, and `whole`
// tells whether the archive ended with the entry complete.
inline Conversion convertLogToKmz(std::istream& in, ConversionOptions options, bool& whole,
                                  const DocumentKind& kind = {}) {
  std::ostringstream archive;
  Conversion conversion;
  {
    DeflatedDocument kmz(archive, "doc.kml");
    WarningRecorder warnings;
    KmlPathWriter writer(kmz.text(), "\n", kind.form());
    StringSpools spools(3);
    options.time = kind.time;
    if (options.spools.empty()) options.spools = spools.spools();
    conversion.result = convertLog(in, writer, warnings, options, &kmz);
    conversion.warnings = warnings.warnings();
  }
  EntryText entry = entryText(archive.str());
  conversion.document = std::move(entry.text);
  whole = entry.whole;
  return conversion;
}

inline Conversion convertLogToKmz(const std::string& log, const ConversionOptions& options,
                                  bool& whole, const DocumentKind& kind = {}) {
  std::istringstream in(log);
  return convertLogToKmz(in, options, whole, kind);
}

inline Conversion convertLogInPieces(const std::string& log, const ConversionOptions& options,
                                     const DocumentKind& kind = {}) {
  std::istringstream in(log);
  std::ostringstream document;
  Conversion conversion = convertLogInto(in, document, options, kind);
  conversion.document = document.str();
  return conversion;
}

}  // namespace orvatrace

#endif  // ORVATRACE_TESTS_CONVERSIONS_H_
