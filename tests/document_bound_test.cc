#include "frontend/document_bound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "conversions.h"
#include "frontend/dialogue.h"
#include "kml/kml_path_writer.h"

namespace orvatrace {
namespace {

// The whole document of `log` in the form `kind`, with the answers
// `answers`, all given, and CR LF line ends, the longer.
std::string documentOf(const std::string& log, const DocumentKind& kind,
                       const GivenAnswers& answers) {
  std::ostringstream document;
  KmlPathWriter writer(document, "\r\n", kind.form());
  writer.writeHead();
  // Every answer is given: none is read, and the hints are not looked at.
  std::istringstream noConsole;
  std::ostringstream shown;
  EXPECT_TRUE(runDialogue(noConsole, shown, shown, answers, false, writer));
  std::istringstream in(log);
  WarningRecorder warnings;
  StringSpools spools(3);
  ConversionOptions options;
  options.time = kind.time;
  options.spools = spools.spools();
  EXPECT_EQ(convertLog(in, writer, warnings, options).status, ConversionStatus::Complete);
  return document.str();
}

const GivenAnswers kEmptyAnswers{"", "", "", "", ""};

// Records that make the most document text for their bytes, each repeated
// into a log.
struct HostileRecord {
  const char* name;
  std::string_view record;
};

constexpr HostileRecord kHostileRecords[] = {
    {"PathStarts", "a b Start 0 "},
    {"PathStartsOnLines", "a\nb\nStart\n0\n"},
    {"PathStartsOfAmpersands", "& & Start 0 "},
    {"PathStartsOfAngleBrackets", "< > Start 0 "},
    {"PathStartsOfControlBytes", "\x01 \x01 Start 0 "},
    {"PathStartsOfStrayBytes", "\x80 \x80 Start 0 "},
    {"PathStartsOfNonCharacters", "\xef\xbf\xbe \xef\xbf\xbe Start 0 "},
    {"Points", "a b 1 2 3 "},
    {"PointsOfAmpersands", "a b & & 5 "},
    {"PointsOfControlBytes", "a b \x01 \x01 -5 "},
    {"PathsOfOnePoint", "a b Start 0 a b 1 2 5 "},
    {"TimedPathsOfOnePoint", "20260614 070221 Start 0 20260614 070221 1 2 5 "},
    {"TimedPointsOfAmpersands", "20260614 070221.5 & & -5 "},
    {"PathsOfAmpersandsOfOneTimedPoint", "& & Start 0 20260614 070221 & & -5 "},
    {"TimesGoingBack", "a b Start 0 20260614 070222 1 2 5 20260614 070221 1 2 5 "},
    {"PathsOfOnePointByAFormat", "& & Start 0 2606140702 x & & -5 "},
    {"PointsByAFormat", "2606140702 x & & -5 "},
};

const TimeOptions kTrack;
const TimeOptions kSpanAtAnOffset = spanAtOffset(-150);
// The shortest labels a format reads a time from.
const TimeOptions kTrackByAFormat = trackByFormat("%y%m%d%H%M x");
const TimeOptions kFigures = withFigures(TimeOutput::None, 1000, 0.5);
const TimeOptions kTrackWithFigures = withFigures(TimeOutput::Track, 0, 0);

struct FormCase {
  const char* name;
  DocumentKind kind;
};

const FormCase kForms[] = {
    {"Default", {}},
    {"AltitudeMode", {nullptr, AltitudeMode::RelativeToGround}},
    {"Track", {&kTrack, AltitudeMode::Unset}},
    {"TrackWithAltitudeMode", {&kTrack, AltitudeMode::RelativeToGround}},
    {"SpanAtAnOffset", {&kSpanAtAnOffset, AltitudeMode::RelativeToGround}},
    {"TrackByAFormat", {&kTrackByAFormat, AltitudeMode::RelativeToGround}},
    {"Figures", {&kFigures, AltitudeMode::RelativeToGround}},
    {"TrackWithFigures", {&kTrackWithFigures, AltitudeMode::RelativeToGround}},
};

// The bound takes more than twice what the most hostile logs make of their
// bytes, in every form of document: a change that makes more of a record
// than that must look at the bound again.
TEST(DocumentSizeBound, TakesTwiceWhatHostileLogsMake) {
  for (const HostileRecord& hostile : kHostileRecords) {
    std::string log;
    while (log.size() < (std::size_t{1} << 16)) log += hostile.record;
    for (const FormCase& form : kForms) {
      SCOPED_TRACE(std::string(hostile.name) + " in the form " + form.name);
      const std::string document = documentOf(log, form.kind, kEmptyAnswers);
      const bool statistics = form.kind.time != nullptr && form.kind.time->statistics;
      EXPECT_LE(2 * document.size(), documentSizeBound(log.size(), kEmptyAnswers, statistics))
          << document.size() << " bytes of document from " << log.size() << " bytes of log";
    }
  }
}

// Paths split at every point, whose times go on, each point a part of its
// own, from the shortest labels a format reads a time from.
TEST(DocumentSizeBound, TakesTwiceWhatAPartAtEveryPointMakes) {
  std::string log = "& & Start 0 ";
  for (int minute = 0; log.size() < (std::size_t{1} << 16); ++minute) {
    char record[40];
    std::snprintf(record, sizeof record, "26%02d%02d%02d%02d x & & -5 ", 1 + minute / 44640 % 12,
                  1 + minute / 1440 % 28, minute / 60 % 24, minute % 60);
    log += record;
  }
  TimeOptions track = splitAtGaps(TimeOutput::Track, 0, true);
  TimeOptions span = splitAtGaps(TimeOutput::Span, 0, false);
  TimeOptions alone = splitAtGaps(TimeOutput::None, 0, false);
  for (TimeOptions* time : {&track, &span, &alone}) {
    std::string error;
    ASSERT_TRUE(time->format.compile("%y%m%d%H%M x", error)) << error;
    SCOPED_TRACE(static_cast<int>(time->output));
    const std::string document =
        documentOf(log, {time, AltitudeMode::RelativeToGround}, kEmptyAnswers);
    EXPECT_NE(document.find("<MultiGeometry>"), document.find("<gx:MultiTrack>"));
    EXPECT_LE(2 * document.size(), documentSizeBound(log.size(), kEmptyAnswers, time->statistics))
        << document.size() << " bytes of document from " << log.size() << " bytes of log";
  }
}

// Answers are read after the archive's header is written: the bound of
// answers not given holds the longest that can be read, each of which
// makes the most text it can.
TEST(DocumentSizeBound, HoldsTheLongestAnswersToBeRead) {
  const std::string longest(kAnswerLimit, '&');
  const GivenAnswers answers{longest, longest, longest, longest, longest};
  const std::string log = "& & Start 0 & & 1 2 3";
  for (const FormCase& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::uint64_t size = documentOf(log, form.kind, answers).size();
    EXPECT_LE(size, documentSizeBound(log.size(), GivenAnswers{}));
    EXPECT_LE(size, documentSizeBound(log.size(), answers));
  }
}

struct EntryCase {
  const char* name;
  std::optional<std::uint64_t> logSize;
  ZipArchiveWriter::EntrySize size;
};

// Named by its name in test names and failures, not by its bytes.
void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

class KmzEntrySize : public testing::TestWithParam<EntryCase> {};

// Small only for a log of a known size whose bound fits in 32 bits, not
// for one of no size (a pipe) nor one whose bound wraps around.
TEST_P(KmzEntrySize, IsSmallOnlyWhenTheLogsSizeProvesIt) {
  EXPECT_EQ(kmzEntrySize(GetParam().logSize, GivenAnswers{}), GetParam().size);
}

using EntrySize = ZipArchiveWriter::EntrySize;
INSTANTIATE_TEST_SUITE_P(
    Logs, KmzEntrySize,
    testing::Values(EntryCase{"OfNoSize", std::nullopt, EntrySize::Any},
                    EntryCase{"Empty", 0, EntrySize::Small},
                    EntryCase{"Of1MiB", 1 << 20, EntrySize::Small},
                    EntryCase{"Of4GiB", std::uint64_t{1} << 32, EntrySize::Any},
                    EntryCase{"OfAWrappingBound",
                              std::numeric_limits<std::uint64_t>::max() / 64 + 1, EntrySize::Any},
                    EntryCase{"OfTheLargestSize", std::numeric_limits<std::uint64_t>::max(),
                              EntrySize::Any}),
    [](const testing::TestParamInfo<EntryCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orvatrace
