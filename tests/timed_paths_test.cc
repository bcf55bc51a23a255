/*
 * Runs logs through the converter and compares the KML text and the warnings with expected ones
 * spelled out here, for the time outputs Track, Span and None. All tests but the last go through
 * convertAtOnce, which hands back document, result and warnings together; the last wires up
 * reader, spools, writer and path handling itself, so that it can make a spool fail. An expected
 * Placemark is joined from pieces in a fixed order: placemark(), a head, the points, an end. A
 * gx:Track lists its whens first and its coordinates after them, so several tests count both.
 * Warnings name log lines counted from 1, so a line added to a log shifts the expected numbers.
 */
#include "convert/timed_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "conversions.h"
#include "tzif_bytes.h"

namespace orvatrace {
namespace {

// The documents are compared as whole strings, so every space and line break in these pieces
// counts. Each head brings the styleUrl and each end closes the Placemark that placemark() opened.
const std::string kTrackHead =
    "   <styleUrl>#linestyleid</styleUrl>\n"
    "   <gx:Track>\n"
    "    <extrude>1</extrude>\n"
    "    <tessellate>1</tessellate>\n";
const std::string kTrackEnd =
    "   </gx:Track>\n"
    "  </Placemark>\n";
const std::string kLineHead =
    "   <styleUrl>#linestyleid</styleUrl>\n"
    "   <LineString>\n"
    "   <extrude>1</extrude>\n"
    "   <tessellate>1</tessellate>\n"
    "   <coordinates>\n";
const std::string kLineEnd =
    "    </coordinates>\n"
    "   </LineString>\n"
    "  </Placemark>\n";
const std::string kDocumentEnd = " </Document>\n</kml>";

// Leaves the Placemark open for the geometry that follows. `number` is the path's place in the log
// from 1, counting paths without any valid time too.
std::string placemark(const std::string& labels, int number, const std::string& span) {
  std::string text = "  <Placemark>\n   <name>LOG: " + labels + "</name>\n   <description>Path " +
                     std::to_string(number) + "</description>\n";
  // An empty span stands for a path without any valid time, or for output None: no TimeSpan
  // element at all, not an empty one.
  if (!span.empty()) text += "   <TimeSpan>" + span + "</TimeSpan>\n";
  return text;
}

// Gives the inside of the TimeSpan without its own tags, which is just what spansOf() cuts out, so
// the same helper serves both kinds of comparison.
std::string span(const std::string& begin, const std::string& end) {
  return "<begin>" + begin + "</begin><end>" + end + "</end>";
}

// The path of kLog without any valid time, a line in every form, under
// `lineHead`.
std::string untimedPath(const std::string& lineHead) {
  // The log has latitude, longitude and altitude in hundredths; KML wants longitude first. So "1 2
  // 300" becomes 2,1,3 and "3 4 -250" becomes 4,3,-2.5.
  return placemark("x y", 2, "") + lineHead +
         "    2,1,3\n"
         "    4,3,-2.5\n" +
         kLineEnd;
}

// The head of kLog's last path, whose one time gives its own zone.
const std::string kLastPathHead =
    placemark("14.06.2026 235959+0100", 3, span("2026-06-15T00:59:59Z", "2026-06-15T00:59:59Z"));

// A path of five points, one without a valid time and two whose times go
// back, the second to the time of the point before it; a path without any
// valid time; a path of one point.
const std::string kLog =
    "2026-06-14 07:02:21 Start 0\n"
    "2026-06-14 07:02:21 60.1 24.9 1450\n"
    "2026-06-14 07:02:22.50 60.2 24.8 -5\n"
    "2026-02-30 07:02:23 60.3 24.7 100\n"
    "2026-06-14 07:02:20 60.4 24.6 1200\n"
    "2026-06-14 07:02:20 60.5 24.5 7\n"
    "x y Start 0\n"
    "x y 1 2 300\n"
    "x y 3 4 -250\n"
    "14.06.2026 235959+0100 Start 0\n"
    "14.06.2026 235959-0100 5 6 0\n";

TEST(TimedPathsTest, WritesEachPathAsATrackOfItsTimedPoints) {
  // The defaults give tracks and take times without a zone as UTC, which the last field of the
  // expected warnings records.
  const TimeOptions time;
  const Conversion conversion = convertAtOnce(kLog, TrackLogReader::kDefaultBlockSize, {&time});
  EXPECT_EQ(
      conversion.document,
      placemark("2026-06-14 07:02:21", 1, span("2026-06-14T07:02:21Z", "2026-06-14T07:02:22.50Z")) +
          kTrackHead +
          "    <when>2026-06-14T07:02:21Z</when>\n"
          "    <when>2026-06-14T07:02:22.50Z</when>\n"
          "    <when>2026-06-14T07:02:20Z</when>\n"
          "    <when>2026-06-14T07:02:20Z</when>\n"
          "    <gx:coord>24.9 60.1 14.5</gx:coord>\n"
          "    <gx:coord>24.8 60.2 -0.05</gx:coord>\n"
          "    <gx:coord>24.6 60.4 12</gx:coord>\n"
          "    <gx:coord>24.5 60.5 0.07</gx:coord>\n" +
          kTrackEnd + untimedPath(kLineHead) + kLastPathHead + kTrackHead +
          "    <when>2026-06-15T00:59:59Z</when>\n"
          "    <gx:coord>6 5 0</gx:coord>\n" +
          kTrackEnd + kDocumentEnd);
  // The path written as a line counts as well.
  EXPECT_EQ(conversion.result.pathCount, 3u);
  // Lines 5 and 6 are earlier than line 3, the latest kept, though line 6
  // is not earlier than line 5: each keeps its own when, but the span ends
  // at line 3. The path without time is told at its first line once it
  // closes.
  const Warnings expected{{{4, WarningKind::NoValidTime},
                           {5, WarningKind::TimeBackward},
                           {6, WarningKind::TimeBackward},
                           {7, WarningKind::PathWithoutTime}},
                          4,
                          true};
  EXPECT_EQ(conversion.warnings, expected);
}

TEST(TimedPathsTest, WritesTheTimeSpanOfEveryPathWithAllItsPoints) {
  TimeOptions time;
  time.output = TimeOutput::Span;
  time.offsetGiven = true;
  // The offset is what local time is ahead of UTC, so at -60 a logged 07:02:21 is 08:02:21Z. The
  // last path's own -0100 comes to the same, which is why kLastPathHead fits this test and the one
  // before.
  time.offsetMinutes = -60;
  const Conversion conversion =
      convertAtOnce(kLog, TrackLogReader::kDefaultBlockSize, {&time, AltitudeMode::Absolute});
  // Puts altitudeMode between tessellate and coordinates, where the writer has it. The untimed
  // path gets this head too, as the mode does not depend on times. Should kLineHead lose its
  // coordinates line, find() would return npos and insert() would throw.
  const std::string lineHead = [] {
    std::string head = kLineHead;
    head.insert(head.find("   <coordinates>"), "   <altitudeMode>absolute</altitudeMode>\n");
    return head;
  }();
  const std::string lines =
      placemark("2026-06-14 07:02:21", 1, span("2026-06-14T08:02:21Z", "2026-06-14T08:02:22.50Z")) +
      lineHead +
      "    24.9,60.1,14.5\n"
      "    24.8,60.2,-0.05\n"
      "    24.7,60.3,1\n"
      "    24.6,60.4,12\n"
      "    24.5,60.5,0.07\n" +
      kLineEnd + untimedPath(lineHead) + kLastPathHead + lineHead + "    6,5,0\n" + kLineEnd +
      kDocumentEnd;
  EXPECT_EQ(conversion.document, lines);
  // An offset given: no note on times without a zone.
  EXPECT_FALSE(conversion.warnings.timesTakenAsUtc);
  const Warnings expected{{{4, WarningKind::TimeNotUsed},
                           {5, WarningKind::TimeBackward},
                           {6, WarningKind::TimeBackward},
                           {7, WarningKind::PathWithoutTime}},
                          4,
                          false};
  EXPECT_EQ(conversion.warnings, expected);
}

// The TimeSpans of a document, in order.
std::vector<std::string> spansOf(const std::string& document) {
  std::vector<std::string> spans;
  const std::string open = "<TimeSpan>", close = "</TimeSpan>";
  // The search resumes behind the opening tag just found, so each TimeSpan is taken once. A path
  // without a span adds no entry, so entries match the timed paths, not all paths.
  for (std::size_t at = 0; (at = document.find(open, at)) != std::string::npos;) {
    at += open.size();
    spans.push_back(document.substr(at, document.find(close, at) - at));
  }
  return spans;
}

// A path's span runs from its first time to its latest, whichever way its
// times run; a time earlier than one before it is warned of (and stays its
// point's when in a track, as WritesEachPathAsATrackOfItsTimedPoints shows).
TEST(TimedPathsTest, SpansEachPathFromItsFirstToItsLatestTime) {
  struct Case {
    const char* name;
    std::string log;
    std::vector<std::string> spans;
    std::vector<std::uint64_t> backward;  // the lines warned of
  };
  const std::string at5 = "2026-06-14T07:00:05Z";
  const Case cases[] = {
      {"a time back from the first",
       "2026-06-14 07:00:05 1 2 3\n2026-06-14 07:00:01 1 2 3\n",
       {span(at5, at5)},
       {2}},
      {"back from the latest, not from the time before",
       "2026-06-14 07:00:01 1 2 3\n2026-06-14 07:00:05 1 2 3\n2026-06-14 07:00:03 1 2 3\n"
       "2026-06-14 07:00:04 1 2 3\n2026-06-14 07:00:06 1 2 3\n",
       {span("2026-06-14T07:00:01Z", "2026-06-14T07:00:06Z")},
       {3, 4}},
      {"back at the first valid time, points without one before",
       "a b Start 0\na b 1 2 3\n2026-06-14 07:00:05 1 2 3\n2026-06-14 07:00:01 1 2 3\n",
       {span(at5, at5)},
       {4}},
      {"a path is its own: the next may begin earlier",
       "a b Start 0\n2026-06-14 07:00:05 1 2 3\n2026-06-14 07:00:02 1 2 3\nc d Start 0\n"
       "2026-06-14 07:00:04 1 2 3\n2026-06-14 07:00:04.0 1 2 3\n",
       {span(at5, at5), span("2026-06-14T07:00:04Z", "2026-06-14T07:00:04.0Z")},
       {3}},
      {"zones: the latest is the latest moment",
       "2026-06-14 07:00:30+01:00 1 2 3\n2026-06-14 06:00:10Z 1 2 3\n"
       "2026-06-14 06:00:40Z 1 2 3\n",
       {span("2026-06-14T06:00:30Z", "2026-06-14T06:00:40Z")},
       {2}},
  };
  for (const Case& test : cases) {
    // Both outputs have to agree on spans and on what counts as backward, whichever geometry they
    // write.
    for (const TimeOutput output : {TimeOutput::Track, TimeOutput::Span}) {
      SCOPED_TRACE(std::string(test.name) + (output == TimeOutput::Track ? ", track" : ", span"));
      TimeOptions time;
      time.output = output;
      const Conversion conversion =
          convertAtOnce(test.log, TrackLogReader::kDefaultBlockSize, {&time});
      EXPECT_EQ(spansOf(conversion.document), test.spans);
      std::vector<std::uint64_t> backward;
      // Only the backward warnings are compared, because a point without a valid time gets a
      // different kind in each output and would need two expected lists.
      for (const Warning& warning : conversion.warnings.shown) {
        if (warning.kind == WarningKind::TimeBackward) backward.push_back(warning.line);
      }
      EXPECT_EQ(backward, test.backward) << conversion.warnings;
    }
  }
}

std::string repeated(const std::string& text, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

// A point without a valid time is warned of as what becomes of it, which
// for the points before a path's first valid time its close may decide.
TEST(TimedPathsTest, WarnsOfAPointWithoutTimeAsWhatBecomesOfIt) {
  const std::string timed = "2026-06-14 07:02:21 60.1 24.9 1450\n";
  const std::string untimed = "a b 60.1 24.9 1450\n";
  // This line lacks a valid time as well as a readable altitude, yet the cases expect a single
  // warning for it, BadAltitude.
  const std::string badAltitude = "a b 60.1 24.9 high\n";
  struct Case {
    const char* name;
    TimeOutput output;
    std::string log;
    Warnings expected;
  };
  const Case cases[] = {
      {"a path without any valid time: the path's warning alone",
       TimeOutput::Track,
       "a b Start 0\n" + untimed + untimed + badAltitude + untimed,
       {{{4, WarningKind::BadAltitude}, {1, WarningKind::PathWithoutTime}}, 2, false}},
      {"the same with span",
       TimeOutput::Span,
       "a b Start 0\n" + untimed + untimed,
       {{{1, WarningKind::PathWithoutTime}}, 1, false}},
      {"points before the first valid time: told with it, after the faults between",
       TimeOutput::Track,
       "a b Start 0\n" + untimed + badAltitude + untimed + timed + untimed,
       {{{3, WarningKind::BadAltitude},
         {2, WarningKind::NoValidTime},
         {4, WarningKind::NoValidTime},
         {6, WarningKind::NoValidTime}},
        4,
        true}},
      {"the same with span: kept, their times not used",
       TimeOutput::Span,
       "a b Start 0\n" + untimed + timed + untimed,
       {{{2, WarningKind::TimeNotUsed}, {4, WarningKind::TimeNotUsed}}, 2, true}},
      {"a point before the first path start, then one with a time",
       TimeOutput::Track,
       untimed + timed,
       {{{1, WarningKind::NoValidTime}}, 1, true}},
      {"more waiting than are shown: the rest counted",
       TimeOutput::Track,
       "a b Start 0\n" + repeated(untimed, 12) + timed,
       {{{2, WarningKind::NoValidTime},
         {3, WarningKind::NoValidTime},
         {4, WarningKind::NoValidTime},
         {5, WarningKind::NoValidTime},
         {6, WarningKind::NoValidTime},
         {7, WarningKind::NoValidTime},
         {8, WarningKind::NoValidTime},
         {9, WarningKind::NoValidTime},
         {10, WarningKind::NoValidTime},
         {11, WarningKind::NoValidTime}},
        12,
        true}},
      {"dropped waiting ones leave room for the lines of later ones",
       TimeOutput::Track,
       "a b Start 0\n" + repeated(untimed, 12) + "c d Start 0\n" + timed + badAltitude,
       {{{1, WarningKind::PathWithoutTime}, {16, WarningKind::BadAltitude}}, 2, true}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TimeOptions time;
    time.output = test.output;
    const Conversion conversion =
        convertAtOnce(test.log, TrackLogReader::kDefaultBlockSize, {&time});
    EXPECT_EQ(conversion.warnings, test.expected);
  }
}

// A track holds as many whens as coordinates whatever the labels, and
// leaves nothing in the spool for the next path.
TEST(TimedPathsTest, KeepsTheCountsOfWhensAndCoordinatesEqual) {
  // Twenty paths of 50 points follow one another with differing numbers of valid times, so whens
  // or coordinates left over from one path would upset the counts of a later one.
  std::string log;
  for (int path = 0; path < 20; ++path) {
    log += "p " + std::to_string(path) + " Start 0\n";
    for (int point = 0; point < 50; ++point) {
      // As 7 and 5 share no factor, exactly one point in every five in a row is invalid: 10 of 50,
      // leaving 40. Which of the five it is moves with `path`; in path 0 it is already the first
      // point. Paths 1, 5, 9, 13 and 17 keep all 50.
      const bool valid = (point * 7 + path) % 5 != 0 || path % 4 == 1;
      // Month 13 makes a time invalid without changing the shape of the line. The minutes run from
      // 10 to 59 with the point, so valid times only go forward within a path.
      log += std::string(valid ? "2026-06-14" : "2026-13-14") +
             " 07:" + std::to_string(10 + point % 50) + ":0" + std::to_string(point % 10) +
             " 1.5 2.5 " + std::to_string(point) + "\n";
    }
  }
  const TimeOptions time;
  const Conversion conversion = convertAtOnce(log, TrackLogReader::kDefaultBlockSize, {&time});
  std::size_t from = 0;
  int tracks = 0;
  // Every path has valid times and so becomes one track, which lets `tracks` double as the path's
  // number in the check of 40 or 50 below.
  while ((from = conversion.document.find("<gx:Track>", from)) != std::string::npos) {
    const std::size_t end = conversion.document.find("</gx:Track>", from);
    const std::string track = conversion.document.substr(from, end - from);
    std::size_t whens = 0, coords = 0;
    for (std::size_t at = 0; (at = track.find("<when>", at)) != std::string::npos; ++at) ++whens;
    for (std::size_t at = 0; (at = track.find("<gx:coord>", at)) != std::string::npos; ++at) {
      ++coords;
    }
    EXPECT_EQ(whens, coords) << track;
    EXPECT_EQ(whens, tracks % 4 == 1 ? 50u : 40u) << track;
    ++tracks;
    from = end;
  }
  EXPECT_EQ(tracks, 20);
  // An invalid time must drop its point, not leave an empty when that would still make the counts
  // equal.
  EXPECT_EQ(conversion.document.find("<when></when>"), std::string::npos);
}

// A split of 60 s: not at a gap of exactly 60 s, at one of a fraction
// more, not after a time gone backward within 60 s of the latest, a point
// without a valid time in the part of the one before it; a path of one part
// as without a split.
const std::string kGapsLog =
    "a b Start 0\n"
    "2026-06-14 08:00:00 1 2 100\n"
    "2026-06-14 08:01:00 1.1 2 100\n"
    "2026-06-14 08:02:00.5 1.2 2 100\n"
    "2026-06-14 08:01:30 1.3 2 100\n"
    "2026-06-14 08:03:00 1.4 2 100\n"
    "x y 1.5 2 100\n"
    "2026-06-14 08:04:00.01 1.6 2 100\n"
    "c d Start 0\n"
    "2026-06-14 09:00:00 5 6 0\n"
    "2026-06-14 09:00:59 5 6 0\n";

// Gaps are measured from the latest time so far. 08:00:00 to 08:01:00 is exactly 60 s and stays
// together; 08:02:00.5 is 60.5 s on and starts the second part. 08:01:30 goes back, and 08:03:00
// is then 90 s after it but only 59.5 s after the latest, so no split. 08:04:00.01 is 60.01 s on
// and starts the third. The parts hold 2, 3 and 1 timed points.
TEST(TimedPathsTest, SplitsAPathAtGapsLongerThanTheSplit) {
  // Without its indent, because a LineString sets it in by three spaces and a track by four.
  const std::string altitudeMode = "<altitudeMode>absolute</altitudeMode>\n";
  // Unlike kLineHead this has no styleUrl: a split path names its style once, before the
  // MultiGeometry, and repeats only this head for each part. For the same reason `partEnd` leaves
  // the Placemark open.
  const std::string lineHead =
      "   <LineString>\n"
      "   <extrude>1</extrude>\n"
      "   <tessellate>1</tessellate>\n"
      "   " +
      altitudeMode + "   <coordinates>\n";
  const std::string partEnd =
      "    </coordinates>\n"
      "   </LineString>\n";
  const std::string trackHead =
      "   <gx:Track>\n"
      "    <extrude>1</extrude>\n"
      "    <tessellate>1</tessellate>\n"
      "    " +
      altitudeMode;
  const std::string style = "   <styleUrl>#linestyleid</styleUrl>\n";
  const std::string firstSpan = span("2026-06-14T08:00:00Z", "2026-06-14T08:04:00.01Z");
  const std::string lastSpan = span("2026-06-14T09:00:00Z", "2026-06-14T09:00:59Z");
  const std::string lines =
      style + "   <MultiGeometry>\n" + lineHead + "    2,1,1\n    2,1.1,1\n" + partEnd + lineHead +
      "    2,1.2,1\n    2,1.3,1\n    2,1.4,1\n    2,1.5,1\n" + partEnd + lineHead +
      "    2,1.6,1\n" + partEnd + "   </MultiGeometry>\n  </Placemark>\n";
  // Its only gap is 59 s, so the second path has one part and is written without any MultiGeometry
  // around it.
  const std::string lastLine =
      style + lineHead + "    6,5,0\n    6,5,0\n" + partEnd + "  </Placemark>\n";
  // With None the times still decide the splits, so the geometry equals that of Span, but no
  // TimeSpan is written and neither the backward nor the missing time is warned of.
  const struct {
    TimeOutput output;
    std::string document;
    std::vector<Warning> warnings;
  } cases[] = {
      {TimeOutput::Track,
       placemark("a b", 1, firstSpan) + style + "   <gx:MultiTrack>\n" +
           "   <gx:interpolate>0</gx:interpolate>\n" + trackHead +
           "    <when>2026-06-14T08:00:00Z</when>\n"
           "    <when>2026-06-14T08:01:00Z</when>\n"
           "    <gx:coord>2 1 1</gx:coord>\n"
           "    <gx:coord>2 1.1 1</gx:coord>\n"
           "   </gx:Track>\n" +
           trackHead +
           "    <when>2026-06-14T08:02:00.5Z</when>\n"
           "    <when>2026-06-14T08:01:30Z</when>\n"
           "    <when>2026-06-14T08:03:00Z</when>\n"
           "    <gx:coord>2 1.2 1</gx:coord>\n"
           "    <gx:coord>2 1.3 1</gx:coord>\n"
           "    <gx:coord>2 1.4 1</gx:coord>\n"
           "   </gx:Track>\n" +
           trackHead +
           "    <when>2026-06-14T08:04:00.01Z</when>\n"
           "    <gx:coord>2 1.6 1</gx:coord>\n"
           "   </gx:Track>\n"
           "   </gx:MultiTrack>\n"
           "  </Placemark>\n" +
           placemark("c d", 2, lastSpan) + style + trackHead +
           "    <when>2026-06-14T09:00:00Z</when>\n"
           "    <when>2026-06-14T09:00:59Z</when>\n"
           "    <gx:coord>6 5 0</gx:coord>\n"
           "    <gx:coord>6 5 0</gx:coord>\n"
           "   </gx:Track>\n"
           "  </Placemark>\n",
       {{5, WarningKind::TimeBackward}, {7, WarningKind::NoValidTime}}},
      {TimeOutput::Span,
       placemark("a b", 1, firstSpan) + lines + placemark("c d", 2, lastSpan) + lastLine,
       {{5, WarningKind::TimeBackward}, {7, WarningKind::TimeNotUsed}}},
      {TimeOutput::None, placemark("a b", 1, "") + lines + placemark("c d", 2, "") + lastLine, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.output));
    TimeOptions time = splitAtGaps(c.output, 60, false);
    time.offsetGiven = true;
    const Conversion conversion =
        convertAtOnce(kGapsLog, TrackLogReader::kDefaultBlockSize, {&time, AltitudeMode::Absolute});
    EXPECT_EQ(conversion.document, c.document + kDocumentEnd);
    EXPECT_EQ(conversion.warnings.shown, c.warnings);
  }
}

// A part longer than a writer's buffer goes after its whens from the spool.
TEST(TimedPathsTest, SplitsAPathAfterAPartLongerThanTheWritersBuffer) {
  std::string log = "a b Start 0\n";
  // Turns seconds after 08:00:00 into a clock time: 4000 gives 09:06:40. The index goes into the
  // latitude's decimals, so each point can be told apart in the output, and its last three digits
  // are the altitude in hundredths.
  const auto point = [&](int second, int index) {
    char line[80];
    std::snprintf(line, sizeof line, "2026-06-14 %02d:%02d:%02d 51.%05d -0.12 %d\n",
                  8 + second / 3600, second / 60 % 60, second % 60, index, index % 1000);
    log += line;
  };
  for (int i = 0; i < 2000; ++i) point(i, i);
  // The first run ends at second 1999, so the next point comes 2001 s later, far over the split of
  // 60 s, and opens a second track of ten points.
  for (int i = 0; i < 10; ++i) point(4000 + i, 2000 + i);
  TimeOptions time = splitAtGaps(TimeOutput::Track, 60, false);
  time.offsetGiven = true;
  const std::string document =
      convertAtOnce(log, TrackLogReader::kDefaultBlockSize, {&time}).document;
  std::vector<std::string> tracks;
  for (std::size_t at = 0; (at = document.find("<gx:Track>", at)) != std::string::npos; ++at) {
    tracks.push_back(document.substr(at, document.find("</gx:Track>", at) - at));
  }
  // Has to be an ASSERT, as both elements are indexed below.
  ASSERT_EQ(tracks.size(), 2u);
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(count(tracks[0], "<when>"), 2000u);
  EXPECT_EQ(count(tracks[0], "<gx:coord>"), 2000u);
  EXPECT_EQ(count(tracks[1], "<when>"), 10u);
  EXPECT_EQ(count(tracks[1], "<gx:coord>"), 10u);
  // The first and last coordinates of the long part and the first of the short one show that
  // nothing was lost or carried across the split. Index 1999 gives 51.01999 and 9.99; index 2000
  // gives 51.02000 and altitude 0. The zeros at the end of a latitude stay as logged.
  EXPECT_NE(tracks[0].find("<gx:coord>-0.12 51.00000 0</gx:coord>"), std::string::npos);
  EXPECT_NE(tracks[0].find("<gx:coord>-0.12 51.01999 9.99</gx:coord>"), std::string::npos);
  EXPECT_NE(tracks[1].find("<gx:coord>-0.12 51.02000 0</gx:coord>"), std::string::npos);
}

// A local time that the clocks repeat, earlier than the path's latest the
// first time round, is its later instant whatever the form, the figures'
// times alone too: 02:50 then 02:10 on the day the clocks go back is twenty
// minutes on.
TEST(TimedPathsTest, TakesARepeatedLocalTimeInOrderInEveryForm) {
  // One set of rules is shared by all three rounds below, so it must be read successfully first.
  auto rules = std::make_shared<TimeZoneRules>();
  std::string error;
  ASSERT_TRUE(rules->read(tzifBytes({561, 3600, 7200}, {-1855958400, 1711846800, 1729990800},
                                    {1, 2, 1}, "CET-1CEST,M3.5.0,M10.5.0/3"),
                          error))
      << error;
  // At two hours ahead of UTC, 02:50 is 00:50Z. The first 02:10 would be 00:10Z, before it; the
  // second, after the clocks go back to one hour ahead, is 01:10Z, which is 20 minutes later.
  const std::string log =
      "a b Start 0\n"
      "2024-10-27 02:50:00 48.85 2.35 100\n"
      "2024-10-27 02:10:00 48.86 2.35 100\n";
  for (const TimeOutput output : {TimeOutput::Track, TimeOutput::Span, TimeOutput::None}) {
    SCOPED_TRACE(static_cast<int>(output));
    TimeOptions time = withFigures(output, 1000, 0.5);
    time.zone = rules;
    time.offsetGiven = true;
    const Conversion conversion = convertAtOnce(log, TrackLogReader::kDefaultBlockSize, {&time});
    // 1200 s is the distance from 00:50Z to 01:10Z. The first 02:10 would have gone 40 minutes
    // back instead.
    EXPECT_NE(conversion.document.find("<SimpleData name=\"duration_s\">1200.000</SimpleData>"),
              std::string::npos)
        << conversion.document;
    // A TimeBackward here would mean that the earlier of the two instants was taken.
    EXPECT_TRUE(conversion.warnings.shown.empty());
  }
}

TEST(TimedPathsTest, StopsWhenTheSpoolFails) {
  // The whens of kLog's first path come to some 150 characters as printed, over a room of 100 but
  // far under 20000, so the largest room leaves it to the spool that cannot be cleared to bring
  // about the failure.
  for (std::size_t room : {std::size_t{0}, std::size_t{100}, std::size_t{20000}}) {
    SCOPED_TRACE(room);
    // A full disk, which cannot be rewound either.
    TextSpool whens({.room = room, .clearable = false});
    // Only the spool of the whens is limited; one failing spool of the pair has to be enough.
    TextSpool coords;
    std::ostringstream document;
    KmlPathWriter writer(document, "\n", timedForm(AltitudeMode::Unset));
    const TimeOptions time;
    const PathSpool spools[] = {{&whens, &coords}};
    PathSpools pool(spools);
    TimedPaths<KmlPathWriter> paths(time, pool, "\n");
    // The second copy of the log gives the conversion more paths to meet after the first ones have
    // used the spool. The spaces stand in front of its first line.
    std::istringstream in(kLog + std::string(50000, ' ') + kLog);
    TrackLogReader reader(in);
    WarningList warnings;
    TimedPathHandling<KmlPathWriter> handling(paths, writer);
    convertRecords(reader, handling, warnings);
    // The last path is closed by hand before failed() is asked, so that a failure which shows only
    // at the close counts too.
    paths.closePath(writer, warnings);
    EXPECT_TRUE(paths.failed());
  }
}

}  // namespace
}  // namespace orvatrace
