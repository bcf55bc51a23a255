#include "convert/convert_log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "conversions.h"
#include "failing_streams.h"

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

// Each a log that makes pieces guess wrong in some way, or none.
struct LogCase {
  const char* name;
  std::string log;
};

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
};

TEST(ConvertLogTest, MakesWhatAConversionInOneGoMakes) {
  for (const LogCase& logCase : kLogCases) {
    const Conversion expected = convertAtOnce(logCase.log);
    // Pieces shorter than some fields, and than some records.
    for (std::size_t pieceSize : {3, 17, 64, 200, 1 << 20}) {
      for (std::size_t outputLimit : {std::size_t{100}, std::size_t{1} << 20}) {
        for (unsigned workers : {1u, 2u, 4u}) {
          SCOPED_TRACE(std::string(logCase.name) + ", pieces of " + std::to_string(pieceSize) +
                       ", text limit " + std::to_string(outputLimit) + ", " +
                       std::to_string(workers) + " workers");
          ConversionOptions options;
          options.workers = workers;
          options.pieceSize = pieceSize;
          options.outputLimit = outputLimit;
          expectSame(convertLogInPieces(logCase.log, options), expected);
        }
      }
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

TEST(ConvertLogTest, StopsAtTheFirstFailedWrite) {
  // A faulty record before the failure is still warned of, as in one go.
  const std::string log = "a b 1 2 high\n" + ordinaryLog(5, 200);
  for (std::size_t room : {0, 1000, 10000}) {
    for (std::size_t outputLimit : {std::size_t{100}, std::size_t{1} << 20}) {
      SCOPED_TRACE(room);
      std::istringstream in(log);
      FullDisk disk(room);
      std::ostream document(&disk);
      ConversionOptions options;
      options.pieceSize = 256;
      options.outputLimit = outputLimit;
      const Conversion result = convertLogInto(in, document, options);
      EXPECT_EQ(result.result.status, ConversionStatus::WriteFailed);
      ASSERT_FALSE(result.warnings.shown.empty()) << result.warnings;
      EXPECT_EQ(result.warnings.shown.front(), (Warning{1, WarningKind::BadAltitude}))
          << result.warnings;
    }
  }
}

}  // namespace
}  // namespace orvatrace
