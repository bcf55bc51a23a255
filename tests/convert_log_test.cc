#include "convert/convert_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "conversions.h"
#include "failing_streams.h"
#include "tzif_bytes.h"

namespace orvatrace {
namespace {

void expectSame(const Conversion& actual, const Conversion& expected) {
  EXPECT_EQ(actual.document, expected.document);
  EXPECT_EQ(actual.warnings, expected.warnings);
  EXPECT_EQ(actual.result.status, expected.result.status);
  EXPECT_EQ(actual.result.errorLine, expected.result.errorLine);
  EXPECT_EQ(actual.result.pathCount, expected.result.pathCount);
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Paths of points with a few faulty records among them; `n` varies the
// lengths so that records fall across pieces at every offset.
std::string ordinaryLog(int paths, int points) {
  std::string log;
  for (int path = 0; path < paths; ++path) {
    log += "20260101 " + std::to_string(100 + path) + " Start 0\r\n";
    for (int point = 0; point < points; ++point) {
      log += "20260101 1029" + std::to_string(point) + " 58.35" + std::to_string(point * 7) +
             " -2.2" + std::to_string(path) + " " + std::to_string(point * 131 - 500) +
             (point % 17 == 5 ? "x" : "") + "\r\n";
      if (point % 23 == 7) log += "a b 1.5 2.5 high\n";  // a faulty altitude
    }
  }
  return log + "c d 1.0 2.0";  // cut short
}

// Paths of points with times in the labels: valid ones in each form, some
// not valid, some going back, and every few paths one without any.
std::string timedLog(int paths, int points) {
  std::string log;
  for (int path = 0; path < paths; ++path) {
    log += "2026-06-1" + std::to_string(path % 10) + " 23:59:" + std::to_string(10 + path) +
           " Start 0\n";
    for (int point = 0; point < points; ++point) {
      const int second = (point * 13 + path) % 60;
      const std::string ss = (second < 10 ? "0" : "") + std::to_string(second);
      std::string labels;
      switch (path % 4 == 3 ? 4 : point % 5) {
        case 0:
          labels = "2026-06-14 23:59:" + ss + ".5";
          break;
        case 1:
          labels = "20260614 2359" + ss + "+02:00";
          break;
        case 2:
          labels = "14.06.2026 23:59:" + ss + "-0130";
          break;
        case 3:
          labels = "2026-02-29T23:59:" + ss + "Z x";  // no 29 February in 2026
          break;
        default:
          labels = "a b";
      }
      log += labels + " 58.35" + std::to_string(point * 7) + " -2.2" + std::to_string(path) + " " +
             std::to_string(point * 131 - 500) + "\r\n";
      if (point % 23 == 7) log += "a b 1.5 2.5 high\n";  // a faulty altitude
    }
  }
  return log;
}

// Paths whose times go back every few points, some to a time between the
// one before and the latest before it, some to the time of the point before;
// a piece's body begins at such points for some piece size.
std::string backwardTimesLog(int paths, int points) {
  std::string log;
  for (int path = 0; path < paths; ++path) {
    log += "p " + std::to_string(path) + " Start 0\n";
    int second = 0;
    for (int point = 0; point < points; ++point) {
      if (point % 7 != 6) {
        const int back[] = {0, 0, -10, -8, 0};
        second = 10 + 3 * point + back[point % 5] + 20 * (path % 2);
      }
      const auto twoDigits = [](int n) {
        return std::string(n < 10 ? "0" : "") + std::to_string(n);
      };
      log += "2026-06-14 07:" + twoDigits(second / 60) + ":" + twoDigits(second % 60) +
             (point % 3 == 0 ? ".5" : "") + " 58.3" + std::to_string(point) + " -2.2 " +
             std::to_string(point * 11) + "\n";
    }
  }
  return log;
}

// Timed points among faulty records: path starts of three fields, each of
// which takes the next line's first field, so that the records after it
// read labels without a valid time and coordinates out of range, until
// another such start sets them right; and points whose longitude is not a
// number.
std::string shiftedTimedLog(int records, unsigned seed) {
  std::mt19937 random(seed);
  const auto twoDigits = [&](unsigned bound) {
    const unsigned n = random() % bound;
    return std::string(n < 10 ? "0" : "") + std::to_string(n);
  };
  std::string log;
  for (int record = 0; record < records; ++record) {
    log += "2026-06-14 " + twoDigits(24) + ":" + twoDigits(60) + ":" + twoDigits(60) + "Z";
    switch (random() % 10) {
      case 0:
        log += " Start 0\n";
        break;
      case 1:
        log += " Start\n";
        break;
      case 2:
        log += " 60.1 bad 100\n";
        break;
      default:
        log += " 58." + std::to_string(random() % 10000000) + " -2." +
               std::to_string(random() % 10000000) + " " + std::to_string(random() % 5000) + "\n";
    }
  }
  return log;
}

// Records taken out of line by a path start of three fields, with faults
// in them, running across the start of a timed body converted ahead at
// pieces of 257 bytes.
const std::string kShiftedRecords =
    "26.12.2026\t09:16:38Z\tStart\n"
    "a\t112959-12:00\t70.5221024\t9.2709969\t190420927\n"
    "20260317\t16:43:35+2\tStart\t0\n"
    "x\t242545+03:00\t-1.7974941\t152.9395460\t553298163\n"
    "19.06.2000  174629+14  56.6430586  120.6095038  8209205289\n"
    "19991207  11:59:43+14  40.6708717  146.7553035  -2380\n"
    "08.10.1999 03:48:33+03:00 58.4545521 159.6891463 -44568\n"
    "1999-06-06 00:05:07.05422Z 4.1564539 -179.3029492 4251924282\n"
    "20240511\t09:28:35-12:00\tStart\t0\n"
    "22.02.2026  03:01:28-12:00  -2.3540883  -61.9341075  443364\n"
    "2026-11-02 04:10:10+03:00 1.4866531 174.0477939 -67657\n"
    "08.10.2024\t194523-0230\t4.7141899\t-178.2630788\t-49570\n"
    "2026-02-04 24:14:06.77486+03:00 Start\n"
    "2000-07-17\n"
    "180356Z 75.7109393 58.7851617 49048380";

// Each a log that makes pieces guess wrong in some way, or none.
struct LogCase {
  const char* name;
  std::string log;
};

// Rides of a point a second, for the paths' figures: hills and stops, a
// time gone backward, points without a valid time, an unreadable latitude
// and an altitude beyond 32 bits, over paths longer than pieces.
std::string rideLog(int paths, int points) {
  std::string log;
  unsigned random = 28;
  const auto next = [&random] {
    random = random * 1103515245u + 12345u;
    return (random >> 16) % 1000;
  };
  for (int path = 0; path < paths; ++path) {
    log += "Ride " + std::to_string(path) + " Start x\n";
    int second = 0, altitude = 10000 + 500 * path;
    long latitude = 515000000, longitude = -1200000 + 3000000 * path;
    for (int point = 0; point < points; ++point) {
      second += point % 37 == 36 ? -3 : 1;
      const bool stopped = point % 50 >= 40;
      if (!stopped) {
        latitude += 50 + static_cast<long>(next() % 40);
        longitude += static_cast<long>(next() % 60) - 20;
      }
      altitude += static_cast<int>(next() % 300) - 140;
      char fix[160];
      std::snprintf(fix, sizeof fix, "%.7f %.7f %d", latitude / 1e7, longitude / 1e7, altitude);
      const std::string time = "2026-06-14T07:" + std::to_string(10 + second / 60) + ":" +
                               (second % 60 < 10 ? "0" : "") + std::to_string(second % 60) + "Z";
      if (point % 23 == 22) {
        log += "a b " + std::string(fix) + "\n";
      } else if (point % 61 == 60) {
        log += time + " x 51,5 -0.12 100\n";
      } else if (point % 67 == 66) {
        log += time + " x 51.5 -0.12 99999999999\n";
      } else {
        log += time + " x " + fix + "\n";
      }
    }
  }
  return log;
}

// Local times in a zone of summer time through both changes of the clocks,
// a point every few minutes: the hour skipped in March, the hour repeated in October
// read in order, a time that goes back within it.
std::string changesOfTheClocksLog() {
  std::string log = "Spring Start x\n";
  const auto point = [&log](const char* day, int minutes) {
    char line[80];
    std::snprintf(line, sizeof line, "%s %02d:%02d:00 48.85 2.35 100\n", day, minutes / 60 % 24,
                  minutes % 60);
    log += line;
  };
  for (int minutes = 60; minutes < 240; minutes += 4) point("2024-03-31", minutes);
  log += "Autumn Start x\n";
  for (int minutes = 90; minutes < 180; minutes += 3) point("2024-10-27", minutes);
  for (int minutes = 120; minutes < 240; minutes += 3) point("2024-10-27", minutes);
  point("2024-10-27", 150);
  return log;
}

// Paths of a point a second with gaps of every kind at a split of 60 s:
// longer ones, one of exactly 60 s, one after a time gone backward, one of
// a fraction more, after and at points of unreadable coordinates, followed
// by points without a valid time; in long paths and in short ones.
std::string gapsLog(int paths, int points) {
  std::string log;
  for (int path = 0; path < paths; ++path) {
    log += "Gaps " + std::to_string(path) + " Start x\n";
    if (path % 3 == 1) log += "a b 1.5 2.5 100\n";
    int second = 0;
    for (int point = 0; point < points; ++point) {
      const int kind = (point + path) % 29;
      second += kind == 5 ? 61 : kind == 9 ? 60 : kind == 13 ? -20 : kind == 14 ? 80 : 1;
      if (point % 97 == 50) second += 3600;
      char time[40];
      std::snprintf(time, sizeof time, "2026-06-14T%02d:%02d:%02d%sZ", 7 + second / 3600,
                    second / 60 % 60, second % 60, kind == 21 ? ".5" : "");
      if (kind == 20) second += 60;
      char fix[80];
      std::snprintf(fix, sizeof fix, "%.5f %.5f %d", 51.5 + point * 1e-4, -0.12 + path * 0.01,
                    100 + point % 17);
      if ((kind == 4 || kind == 5) && path % 2 == 0) {
        log += std::string(time) + " x 51,5 -0.12 100\n";
      } else if (kind == 15 || kind == 16) {
        log += "a b " + std::string(fix) + "\n";
      } else {
        log += std::string(time) + " x " + fix + "\n";
      }
    }
  }
  return log;
}

const LogCase kLogCases[] = {
    {"empty", ""},
    {"whitespace only", repeated(" \r\n\t", 100)},
    {"ordinary", ordinaryLog(7, 40)},
    {"point before the first path start", "a b 1 2 300\n" + ordinaryLog(2, 30)},
    // Records that go on over lines: pieces begin inside records.
    {"one field a line", repeated("a\nb\n1.25\n2.5\n1000\nc\nd\nStart\nx\n", 40)},
    {"records across lines", repeated("a b 1.25\n2.5 1000 c\nd Start x e f 3 4 5\n", 40)},
    // No line feeds: pieces end at other whitespace.
    {"no line feeds", repeated("a b 1.25 2.5 1000 c d Start x ", 60)},
    // No path opens for many lines: later pieces guess wrong.
    {"faulty points first", repeated("a b 1 2 high\n", 50) + ordinaryLog(2, 20)},
    // Every record a path: the text outgrows a small limit.
    {"paths only", repeated("L1 L2 Start x\n", 120)},
    {"warnings beyond those shown", repeated("a b 1 2 x\n", 30) + ordinaryLog(1, 5)},
    {"texts to escape", repeated("<a> &b Start x\n\xC3\xA9 \x80 1<2 3&4 56\n", 30)},
    {"ends without a line end", ordinaryLog(1, 30) + " e f 5.5 6.5 700"},
    // Pieces that begin inside records from early on, at every place in a
    // record: each settles its start from the pieces before.
    {"one field a line, CR LF",
     repeated("a\r\nb\r\n1.25\r\n2.5\r\n1000\r\nc\r\nd\r\nStart\r\nx\r\n", 40)},
    {"a record cut short early shifts every one after it", "a b 1 2\n" + ordinaryLog(3, 30)},
    {"every altitude faulty", repeated("a b Start x\n", 2) + repeated("c d 1.5 2.5 nan\n", 80)},
    {"tiny faulty records", repeated("a b c d e\n", 100)},
    {"path starts over lines", repeated("p\nq\nStart\nx\ne f 1 2\n3\n", 50)},
    {"ends inside a record begun a piece before",
     "a b 1 2 3 c d \x8E\x9B\xDF\x87\x9A\xDF\x8F 6 5 -x\ng "},
    {"times", timedLog(9, 30)},
    // Paths whose first points have no valid time, faults among them, and
    // every third path without any: their warnings wait for the first.
    {"times after points without one",
     [] {
       std::string log;
       for (int path = 0; path < 12; ++path) {
         log += "p q Start 0\n";
         for (int point = 0; point < 40; ++point) {
           const bool timed = path % 3 != 2 && point >= path;
           log += (timed ? "2026-06-14 07:00:" + std::to_string(10 + point) : "a b") +
                  std::string(" 1.5 2.5 ") + std::to_string(point) + "\n";
           if (point % 9 == 4) log += "a b 1 2 high\n";
         }
       }
       return log;
     }()},
    {"times going back", backwardTimesLog(6, 60)},
    {"rides", rideLog(3, 150)},
    {"changes of the clocks", changesOfTheClocksLog()},
    {"gaps", gapsLog(4, 120)},
    {"gaps in short paths", gapsLog(30, 8)},
    {"a gap every other point, short records",
     [] {
       std::string log;
       for (int path = 0; path < 40; ++path) {
         log += "O p Start x\n";
         for (const int second : {0, 61, 62, 123}) {
           char line[80];
           std::snprintf(line, sizeof line, "2026-06-14T08:%02d:%02dZ x 1 2 7\n", second / 60,
                         second % 60);
           log += line;
         }
       }
       return log;
     }()},
    {"times, one field a line",
     [] {
       std::string log = timedLog(3, 20);
       std::replace(log.begin(), log.end(), ' ', '\n');
       return log;
     }()},
    {"times, records out of line", kShiftedRecords},
    {"times, many records out of line", shiftedTimedLog(400, 1)},
};

// The forms of document every log is converted to.
struct KindCase {
  const char* name;
  DocumentKind kind;
};

const TimeOptions kTrack;
const TimeOptions kSpanAtAnOffset = spanAtOffset(150);
const TimeOptions kTrackByAFormat = trackByFormat("%d.%m.%Y %H:%M:%S%z");
const TimeOptions kFigures = withFigures(TimeOutput::None, 1000, 0.5);
const TimeOptions kTrackWithFigures = withFigures(TimeOutput::Track, 0, 1.5);
const TimeOptions kSpanWithFigures = withFigures(TimeOutput::Span, 250, 0);
const TimeOptions kTrackInAZone = [] {
  TimeOptions time;
  auto rules = std::make_shared<TimeZoneRules>();
  std::string error;
  rules->read(tzifBytes({561, 3600, 7200}, {-1855958400, 1711846800, 1729990800}, {1, 2, 1},
                        "CET-1CEST,M3.5.0,M10.5.0/3"),
              error);
  time.zone = rules;
  time.offsetGiven = true;
  return time;
}();

const TimeOptions kTrackSplit = splitAtGaps(TimeOutput::Track, 60, true);
const TimeOptions kSpanSplitEverySecond = splitAtGaps(TimeOutput::Span, 0, false);
const TimeOptions kPartsAlone = splitAtGaps(TimeOutput::None, 60, false);

const KindCase kKindCases[] = {
    {"default", {}},
    {"altitude mode", {nullptr, AltitudeMode::RelativeToGround}},
    {"track", {&kTrack, AltitudeMode::Unset}},
    {"span at an offset", {&kSpanAtAnOffset, AltitudeMode::Absolute}},
    {"track by a format", {&kTrackByAFormat, AltitudeMode::ClampToGround}},
    {"figures", {&kFigures, AltitudeMode::Unset}},
    {"track with figures", {&kTrackWithFigures, AltitudeMode::Unset}},
    {"span with figures", {&kSpanWithFigures, AltitudeMode::Absolute}},
    {"track in a zone", {&kTrackInAZone, AltitudeMode::Unset}},
    {"track split at gaps, with figures", {&kTrackSplit, AltitudeMode::Absolute}},
    {"span split at every later time", {&kSpanSplitEverySecond, AltitudeMode::Unset}},
    {"parts alone", {&kPartsAlone, AltitudeMode::RelativeToGround}},
};

// Calls `check` with the options of every piece size, text limit and
// number of workers given, under a trace that names them after `name`.
template <typename Check>
void forEachSplit(const std::string& name, std::initializer_list<std::size_t> pieceSizes,
                  std::initializer_list<std::size_t> outputLimits,
                  std::initializer_list<unsigned> workerCounts, const Check& check) {
  for (std::size_t pieceSize : pieceSizes) {
    for (std::size_t outputLimit : outputLimits) {
      for (unsigned workers : workerCounts) {
        SCOPED_TRACE(name + ", pieces of " + std::to_string(pieceSize) + ", text limit " +
                     std::to_string(outputLimit) + ", " + std::to_string(workers) + " workers");
        ConversionOptions options;
        options.workers = workers;
        options.pieceSize = pieceSize;
        options.outputLimit = outputLimit;
        check(options);
      }
    }
  }
}

TEST(ConvertLogTest, MakesWhatAConversionInOneGoMakes) {
  for (const KindCase& kindCase : kKindCases) {
    for (const LogCase& logCase : kLogCases) {
      const Conversion expected =
          convertAtOnce(logCase.log, TrackLogReader::kDefaultBlockSize, kindCase.kind);
      // Pieces shorter than some fields, and than some records.
      forEachSplit(std::string(kindCase.name) + ", " + logCase.name, {3, 17, 64, 200, 1 << 20},
                   {100, 1 << 20}, {1, 2, 4}, [&](const ConversionOptions& options) {
                     expectSame(convertLogInPieces(logCase.log, options, kindCase.kind), expected);
                   });
    }
  }
}

// A timed body converted ahead takes the open path to have valid times
// before it; where it has none, a track keeps the body's first points
// without one, and warns of their coordinates, until a valid time comes.
// Pieces around 257 bytes make such bodies of the logs of records out of line.
TEST(ConvertLogTest, WarnsOfRecordsOutOfLineAcrossTimedBodies) {
  const std::string logs[] = {kShiftedRecords, shiftedTimedLog(400, 1), shiftedTimedLog(400, 2)};
  for (const KindCase& kindCase : kKindCases) {
    if (kindCase.kind.time == nullptr) continue;
    for (const std::string& log : logs) {
      const Conversion expected =
          convertAtOnce(log, TrackLogReader::kDefaultBlockSize, kindCase.kind);
      forEachSplit(std::string(kindCase.name) + ", log of " + std::to_string(log.size()) + " bytes",
                   {241, 250, 256, 257, 258, 263, 300}, {1 << 16}, {1, 4},
                   [&](const ConversionOptions& options) {
                     expectSame(convertLogInPieces(log, options, kindCase.kind), expected);
                     bool whole = false;
                     expectSame(convertLogToKmz(log, options, whole, kindCase.kind), expected);
                     EXPECT_TRUE(whole);
                   });
    }
  }
}

// The timed forms tell each of their faults, as the conversion in one go
// finds them.
TEST(ConvertLogTest, TellsTheFaultsOfTheTimes) {
  const Conversion conversion =
      convertAtOnce(timedLog(9, 30), TrackLogReader::kDefaultBlockSize, {&kTrack});
  bool seen[2] = {};
  for (const Warning& warning : conversion.warnings.shown) {
    if (warning.kind == WarningKind::NoValidTime) seen[0] = true;
    if (warning.kind == WarningKind::TimeBackward) seen[1] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1]) << conversion.warnings;
  EXPECT_TRUE(conversion.warnings.timesTakenAsUtc);
  EXPECT_NE(conversion.document.find("<gx:Track>"), std::string::npos);
  EXPECT_NE(conversion.document.find("<LineString>"), std::string::npos);  // the untimed paths
}

// Each piece deflated by the thread that converted it, the pieces laid end
// to end in the archive, and the text of the entry inflated back: the
// document of the conversion in one go, as far as it went.
TEST(ConvertLogTest, KmzHoldsWhatAConversionInOneGoMakes) {
  for (const KindCase& kindCase : kKindCases) {
    for (const LogCase& logCase : kLogCases) {
      const Conversion expected =
          convertAtOnce(logCase.log, TrackLogReader::kDefaultBlockSize, kindCase.kind);
      forEachSplit(std::string(kindCase.name) + ", " + logCase.name, {3, 64, 1 << 20},
                   {100, 1 << 20}, {1, 4}, [&](const ConversionOptions& options) {
                     bool whole = false;
                     expectSame(convertLogToKmz(logCase.log, options, whole, kindCase.kind),
                                expected);
                     EXPECT_EQ(whole, expected.result.status == ConversionStatus::Complete);
                   });
    }
  }
}

// A body whose text outgrows its room, but whose guess of the pieces before
// was right, may be made again after its turn instead of in it (as a KMZ
// document's is): the same document, as KML and as KMZ, however the text
// limit falls.
TEST(ConvertLogTest, MakesLongBodiesAfterTheirTurnsAsInOneGo) {
  for (const KindCase& kindCase : {kKindCases[0], kKindCases[1]}) {
    for (const LogCase& logCase : kLogCases) {
      const Conversion expected =
          convertAtOnce(logCase.log, TrackLogReader::kDefaultBlockSize, kindCase.kind);
      forEachSplit(std::string(kindCase.name) + ", " + logCase.name, {17, 200, 1 << 20},
                   {100, 1000}, {1, 4}, [&](ConversionOptions options) {
                     options.longBodiesAfterTurn = true;
                     expectSame(convertLogInPieces(logCase.log, options, kindCase.kind), expected);
                     bool whole = false;
                     expectSame(convertLogToKmz(logCase.log, options, whole, kindCase.kind),
                                expected);
                     EXPECT_EQ(whole, expected.result.status == ConversionStatus::Complete);
                   });
    }
  }
}

// Many pieces, whose compressed text outgrows a deflater's buffer: pieces
// then write their bytes as they come, in their turns or outside them.
TEST(ConvertLogTest, KmzOfPiecesThatDoNotShrink) {
  std::string log;
  std::mt19937 random(5);
  while (log.size() < (std::size_t{6} << 20)) {
    // Labels of random letters, which deflate cannot shrink much, a path
    // start each.
    std::string label(3000, '\0');
    for (char& c : label) c = static_cast<char>('!' + random() % 90);
    log += label + " x Start 0\n" + label + " y 1.5 2.5 300\n";
  }
  const Conversion expected = convertAtOnce(log);
  for (std::size_t outputLimit : {std::size_t{1000}, std::size_t{4} << 20}) {
    SCOPED_TRACE(outputLimit);
    ConversionOptions options;
    options.outputLimit = outputLimit;
    bool whole = false;
    const Conversion kmz = convertLogToKmz(log, options, whole);
    // Compared whole, not shown: the documents are megabytes long.
    EXPECT_TRUE(kmz.document == expected.document);
    EXPECT_EQ(kmz.result.pathCount, expected.result.pathCount);
    EXPECT_EQ(kmz.result.status, ConversionStatus::Complete);
    EXPECT_TRUE(whole);
  }
}

// Timed paths that run over many pieces, some with labels longer than the
// text a turn keeps: a path closed in a piece's turn is copied into the
// document from its spool after the turn, while the next paths go into the
// other spools (or, with one spool, it is copied in the turn).
TEST(ConvertLogTest, CopiesTimedPathsClosedInTurnsAfterThem) {
  std::string log;
  for (int path = 0; path < 9; ++path) {
    if (path % 3 == 1) {
      const std::string label(70000, static_cast<char>('a' + path));
      log += label + " " + label + " Start 0\n";
    }
    log += timedLog(path % 4 + 1, 150 + 40 * path);
  }
  for (const KindCase& kindCase : kKindCases) {
    if (kindCase.kind.time == nullptr) continue;
    const Conversion expected =
        convertAtOnce(log, TrackLogReader::kDefaultBlockSize, kindCase.kind);
    for (std::size_t spoolCount : {1, 2, 3}) {
      forEachSplit(std::string(kindCase.name) + ", " + std::to_string(spoolCount) + " spools",
                   {4096, 65536}, {ConversionOptions().outputLimit}, {1, 4},
                   [&](ConversionOptions options) {
                     StringSpools spools(spoolCount);
                     options.spools = spools.spools();
                     expectSame(convertLogInPieces(log, options, kindCase.kind), expected);
                     StringSpools kmzSpools(spoolCount);
                     options.spools = kmzSpools.spools();
                     bool whole = false;
                     expectSame(convertLogToKmz(log, options, whole, kindCase.kind), expected);
                     EXPECT_TRUE(whole);
                   });
    }
  }
}

// A spool that cannot be read back fails the conversion, whether the path
// is copied from it in a piece's turn or after it.
TEST(ConvertLogTest, StopsAtASpoolThatCannotBeRead) {
  const std::string log = timedLog(6, 3000);
  for (std::size_t spoolCount : {1, 3}) {
    for (unsigned workers : {1u, 4u}) {
      SCOPED_TRACE(std::to_string(spoolCount) + " spools, " + std::to_string(workers) + " workers");
      // Spools that take every write and give nothing back.
      const StringSpools spools(spoolCount, {.readable = false});
      ConversionOptions options;
      options.workers = workers;
      options.pieceSize = 4096;
      options.spools = spools.spools();
      EXPECT_EQ(convertLogInPieces(log, options, DocumentKind{&kTrack}).result.status,
                ConversionStatus::SpoolFailed);
    }
  }
}

TEST(ConvertLogTest, TakesFieldsOfOneMebibyteAndStopsAtLongerOnes) {
  const std::string mebibyte(std::size_t{1} << 20, '9');
  const std::string tooLong = mebibyte + "9";
  const std::string longer(std::size_t{3} << 20, '7');  // longer than the pieces can carry
  const std::string before = ordinaryLog(3, 10000);     // more than a piece
  const struct {
    const char* name;
    std::string log;
    ConversionStatus status;
  } cases[] = {
      {"two fields of a mebibyte", before + "\ne f " + mebibyte + " " + mebibyte + " 7\n",
       ConversionStatus::Complete},
      {"too long in the first piece", "a b Start x\r\n\r\nc d " + tooLong + " 2 3\r\n",
       ConversionStatus::FieldTooLong},
      {"too long after more than a piece", before + "\ne f " + tooLong + " 1 2\n",
       ConversionStatus::FieldTooLong},
      {"too long to carry, at the end", before + "\ng h " + longer, ConversionStatus::FieldTooLong},
  };
  for (const auto& c : cases) {
    const Conversion expected = convertAtOnce(c.log);
    ASSERT_EQ(expected.result.status, c.status) << c.name;
    for (std::size_t pieceSize : {std::size_t{100000}, ConversionOptions().pieceSize}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(pieceSize));
      ConversionOptions options;
      options.pieceSize = pieceSize;
      expectSame(convertLogInPieces(c.log, options), expected);
    }
  }
}

// Pieces after long fields carried over are read only by as many threads
// as may read them; the others wait for the next piece. Labels and fields
// longer than the pieces, path starts among ordinary points, a record cut
// short after long fields, and a field too long, in the default and the
// timed forms, as KML and as KMZ.
TEST(ConvertLogTest, LeavesLongPiecesToTheThreadsThatMayReadThem) {
  const std::string label(20000, 'q');
  std::string controls = label;  // bytes below '!' that are no whitespace
  for (std::size_t i = 0; i < controls.size(); i += 997) controls[i] = '\x01';
  const std::string mebibyte(std::size_t{1} << 20, '8');
  std::string labels = ordinaryLog(2, 300);
  for (int i = 0; i < 40; ++i) {
    labels += label + " x" + std::to_string(i) + " Start 0\n" + ordinaryLog(1, i % 5) + "\n";
  }
  const struct {
    const char* name;
    std::string log;
    std::initializer_list<std::size_t> pieceSizes;
  } cases[] = {
      {"long labels", labels, {4096, 100000}},
      {"long fields, cut short", labels + "e f " + label + " " + label + "\n" + labels, {4096}},
      {"long fields between other whitespace, with control bytes",
       labels + "e\tf " + controls + "\v" + label + "\f1 2\r" + controls + " " + labels,
       {4096, 100000}},
      {"fields of a mebibyte",
       ordinaryLog(3, 3000) + "e f " + mebibyte + " " + mebibyte + " 7\n",
       {100000, ConversionOptions().pieceSize}},
      {"too long", labels + "g h " + mebibyte + "9 1 2\n" + labels, {100000}},
  };
  for (const KindCase& kindCase : {kKindCases[0], kKindCases[2], kKindCases[3]}) {
    for (const auto& c : cases) {
      const Conversion expected =
          convertAtOnce(c.log, TrackLogReader::kDefaultBlockSize, kindCase.kind);
      for (std::size_t pieceSize : c.pieceSizes) {
        for (const auto& [workers, longPieceWorkers] : {std::pair{4u, 1u}, {4u, 2u}, {2u, 1u}}) {
          SCOPED_TRACE(std::string(kindCase.name) + ", " + c.name + ", pieces of " +
                       std::to_string(pieceSize) + ", " + std::to_string(longPieceWorkers) +
                       " of " + std::to_string(workers) + " workers for long pieces");
          ConversionOptions options;
          options.pieceSize = pieceSize;
          options.workers = workers;
          options.longPieceWorkers = longPieceWorkers;
          expectSame(convertLogInPieces(c.log, options, kindCase.kind), expected);
          bool whole = false;
          expectSame(convertLogToKmz(c.log, options, whole, kindCase.kind), expected);
          EXPECT_EQ(whole, expected.result.status == ConversionStatus::Complete);
        }
      }
    }
  }
}

TEST(ConvertLogTest, ReportsAReadErrorAndWritesNothingAfterIt) {
  FailingInput input(ordinaryLog(2, 50));
  std::istream in(&input);
  std::ostringstream document;
  ConversionOptions options;
  options.pieceSize = 64;
  const Conversion result = convertLogInto(in, document, options);
  EXPECT_EQ(result.result.status, ConversionStatus::ReadError);
  // What was written is the start of the conversion in one go.
  const std::string written = document.str();
  EXPECT_EQ(written, convertAtOnce(ordinaryLog(2, 50)).document.substr(0, written.size()));
}

TEST(ConvertLogTest, WarnsOfEveryRecordReadBeforeAReadError) {
  // The bytes handed out before the failure are a whole number of the
  // one-go reader's blocks, all of which it converts: the conversion in
  // pieces warns of every record they hold whole, in the log's order,
  // wherever the failure falls in a piece, and of none after, in the
  // default form and in a timed one, as KML and as KMZ. Pieces of 2112
  // bytes end where a block does; the largest fail in the first.
  constexpr std::size_t kBlock = TrackLogReader::kDefaultBlockSize;
  const struct {
    const char* name;
    std::string log;
    std::size_t readable;  // bytes handed out before the failure
  } cases[] = {
      {"ordinary", ordinaryLog(40, 200), 3 * kBlock},
      {"a faulty record every third line",
       repeated("a b 1.5 2.5 12\nc d 1 2 high\ne f 3 4 5\n", 6000), 3 * kBlock},
      {"one field a line, faulty",
       repeated("a\nb\n1.5\n2.5\nhigh\nc\nd\nStart\nx\ne\nf\n1\n2\n3\n", 6000), 2 * kBlock},
      {"no line feeds, faulty", repeated("a b 1.5 2.5 high c d 3 4 5 ", 6000), 2 * kBlock},
      {"before anything is read", ordinaryLog(1, 10), 0},
  };
  for (const KindCase& kindCase : {kKindCases[0], kKindCases[2]}) {
    for (const auto& c : cases) {
      ASSERT_LE(c.readable, c.log.size()) << c.name;
      const std::string readable = c.log.substr(0, c.readable);
      FailingInput atOnceInput(readable);
      std::istream atOnceIn(&atOnceInput);
      const Conversion expected =
          convertAtOnce(atOnceIn, TrackLogReader::kDefaultBlockSize, kindCase.kind);
      ASSERT_EQ(expected.result.status, ConversionStatus::ReadError) << c.name;
      const std::string whole =
          convertAtOnce(c.log, TrackLogReader::kDefaultBlockSize, kindCase.kind).document;
      for (std::size_t pieceSize :
           {std::size_t{2112}, std::size_t{5000}, ConversionOptions().pieceSize}) {
        for (unsigned workers : {1u, 4u}) {
          SCOPED_TRACE(std::string(kindCase.name) + ", " + c.name + ", pieces of " +
                       std::to_string(pieceSize) + ", " + std::to_string(workers) + " workers");
          FailingInput input(readable);
          std::istream in(&input);
          std::ostringstream document;
          ConversionOptions options;
          options.pieceSize = pieceSize;
          options.workers = workers;
          const Conversion result = convertLogInto(in, document, options, kindCase.kind);
          EXPECT_EQ(result.result.status, ConversionStatus::ReadError);
          EXPECT_EQ(result.warnings, expected.warnings);
          // What was written is the start of the conversion in one go.
          const std::string written = document.str();
          EXPECT_EQ(written, whole.substr(0, written.size()));
          // The same of a KMZ, whose pieces are deflated by their threads.
          FailingInput kmzInput(readable);
          std::istream kmzIn(&kmzInput);
          bool kmzWhole = false;
          const Conversion kmz = convertLogToKmz(kmzIn, options, kmzWhole, kindCase.kind);
          EXPECT_EQ(kmz.result.status, ConversionStatus::ReadError);
          EXPECT_EQ(kmz.warnings, expected.warnings);
        }
      }
    }
  }
}

// A write that fails, in a piece's turn or (a timed document's) in its
// write turn after it, fails the conversion.
TEST(ConvertLogTest, StopsAtTheFirstFailedWrite) {
  // A faulty record before the failure is still warned of, as in one go.
  const std::string log = "a b 1 2 high\n" + ordinaryLog(5, 200);
  for (const DocumentKind& kind : {DocumentKind{}, DocumentKind{&kTrack}}) {
    for (std::size_t room : {0, 1000, 10000}) {
      for (std::size_t outputLimit : {std::size_t{100}, std::size_t{1} << 20}) {
        SCOPED_TRACE(std::to_string(room) + " bytes of room" + (kind.time ? ", timed" : ""));
        std::istringstream in(log);
        FullDisk disk(room);
        std::ostream document(&disk);
        ConversionOptions options;
        options.pieceSize = 256;
        options.outputLimit = outputLimit;
        const Conversion result = convertLogInto(in, document, options, kind);
        EXPECT_EQ(result.result.status, ConversionStatus::WriteFailed);
        ASSERT_FALSE(result.warnings.shown.empty()) << result.warnings;
        EXPECT_EQ(result.warnings.shown.front(), (Warning{1, WarningKind::BadAltitude}))
            << result.warnings;
      }
    }
  }
}

// A write of the archive that fails, in the head, in a piece's turn or in
// its write turn after it, fails the conversion, which stops without
// waiting for a turn that never comes.
TEST(ConvertLogTest, KmzStopsAtAFailedWrite) {
  for (const DocumentKind& kind : {DocumentKind{}, DocumentKind{&kTrack}}) {
    const std::string log = kind.time ? timedLog(40, 2000) : ordinaryLog(40, 2000);
    for (std::size_t room : {0, 100, 5000, 50000}) {
      for (unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(room) + " bytes of room, " + std::to_string(workers) +
                     " workers" + (kind.time ? ", timed" : ""));
        std::istringstream in(log);
        FullDisk disk(room);
        std::ostream archive(&disk);
        DeflatedDocument kmz(archive, "doc.kml");
        WarningRecorder warnings;
        KmlPathWriter writer(kmz.text(), "\n", kind.form());
        StringSpools spools(3);
        ConversionOptions options;
        options.workers = workers;
        options.pieceSize = 4096;
        options.time = kind.time;
        options.spools = spools.spools();
        EXPECT_EQ(convertLog(in, writer, warnings, options, &kmz).status,
                  ConversionStatus::WriteFailed);
      }
    }
  }
}

}  // namespace
}  // namespace orvatrace
