/*
 * Feeds logs to the reader and compares the records, fault lines and final status it gives. Many
 * tests use a very small block, so that fields, spaces and whole records fall across block
 * boundaries, and the same table of cases is also read in two pieces. The rest cover very long
 * fields, blocks full of tiny ones and read errors. Since next() returns false for an end and for
 * a failure alike, the tests ask status() afterwards to tell them apart.
 */
#include "gpslog/track_log_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "failing_streams.h"

namespace orvatrace {
namespace {

// One line per record, to compare whole readings at once:
// "S label1 label2", "P label1 label2 latitude longitude rawAltitude",
// "C@line" for a record cut short and "A@line" for a bad altitude.
std::string describe(const LogRecord& r, TrackLogReader& reader) {
  std::string text;
  switch (r.kind) {
    case LogRecord::Kind::PathStart:
      text = "S " + std::string(r.label1) + " " + std::string(r.label2);
      break;
    case LogRecord::Kind::Point:
      text = "P " + std::string(r.label1) + " " + std::string(r.label2) + " " +
             std::string(r.latitude) + " " + std::string(r.longitude) + " " +
             std::string(r.rawAltitude);
      break;
    case LogRecord::Kind::CutShort:
      // A faulty record is compared by its line, which the reader holds and the record does not.
      // The text therefore has to be made before the next record is read.
      text = "C@" + std::to_string(reader.faultLine());
      break;
    case LogRecord::Kind::BadAltitude:
      text = "A@" + std::to_string(reader.faultLine());
      break;
  }
  return text;
}

// Uses one record for all calls and turns each into text at once, so nothing depends on its fields
// after the following next(). It stops on errors as well as at the end, so callers that care check
// status().
std::vector<std::string> readAll(TrackLogReader& reader) {
  std::vector<std::string> records;
  LogRecord record;
  while (reader.next(record)) records.push_back(describe(record, reader));
  return records;
}

struct ReadCase {
  const char* name;
  std::string log;
  std::vector<std::string> records;
};

// The reader's smallest block. Each case is read after every number of
// leading spaces up to two blocks, so that each of its bytes falls on every
// side of a block boundary.
constexpr std::size_t kSmallBlock = 64;

// A point takes five fields and a path start four, told apart by the third being exactly "Start".
// Line ends count as any other space, so a record may span lines or share one. The two faults name
// different lines. A record cut short gives the line of its first field: in "a b Start x\nc\nd"
// that is 2, not 3. A bad altitude gives the line of the altitude itself: in "a b 1 2\n\nx9" that
// is 3, not 1.
const ReadCase kReadCases[] = {
    {"empty", "", {}},
    {"whitespace only", " \t\r\n\v\f \n\n", {}},
    {"two paths",
     "20261222 0316 Start 0\n"
     "20261222 031619 52.1234567 13.1234567 12345\n"
     "20261222 031620 52.1234568 13.1234568 -150\n"
     "20261222 0400 Start 1\n"
     "20261222 040001 52.2 13.2 +99\n",
     {"S 20261222 0316", "P 20261222 031619 52.1234567 13.1234567 12345",
      "P 20261222 031620 52.1234568 13.1234568 -150", "S 20261222 0400",
      "P 20261222 040001 52.2 13.2 +99"}},
    {"crlf line ends and a missing last line end",
     "a b Start x\r\nc d 1.5 2.5 300\r\ne f 3 4 5",
     {"S a b", "P c d 1.5 2.5 300", "P e f 3 4 5"}},
    {"one field per line", "a\nb\nStart\nx\nc\nd\n1\n2\n3\n", {"S a b", "P c d 1 2 3"}},
    {"records sharing a line",
     "a b Start x c d 1 2 3  e f 4 5 6",
     {"S a b", "P c d 1 2 3", "P e f 4 5 6"}},
    {"blank lines after the last record", "a b 1 2 3\n\n\n  \n", {"P a b 1 2 3"}},
    {"Start must match exactly",
     "a b start x 7 c d START y 8 e f Start! z 9",
     {"P a b start x 7", "P c d START y 8", "P e f Start! z 9"}},
    {"fourth field of a path start is dropped",
     "a b Start 123\nc d Start word\n",
     {"S a b", "S c d"}},
    {"coordinates are text",
     "a b +52,5 -013.1234567 0 c d N52 E13 1",
     {"P a b +52,5 -013.1234567 0", "P c d N52 E13 1"}},
    {"altitude is its leading integer",
     "a b 1 2 12abc c d 3 4 -7.5 g h 7 8 1234:5 i j 9 10 12/34 e f 5 6 +0012x",
     {"P a b 1 2 12", "P c d 3 4 -7", "P g h 7 8 1234", "P i j 9 10 12", "P e f 5 6 +0012"}},
    {"altitudes around eight digits",
     "a b 1 2 1234567 a b 1 2 -12345678 a b 1 2 +123456789 a b 1 2 87654321x a b 1 2 -1234567-",
     {"P a b 1 2 1234567", "P a b 1 2 -12345678", "P a b 1 2 +123456789", "P a b 1 2 87654321",
      "P a b 1 2 -1234567"}},
    {"altitude beyond 32 bits",
     "a b 1 2 -123456789012345678901234567890",
     {"P a b 1 2 -123456789012345678901234567890"}},
    {"altitude without an integer",
     "a b 1 2\n\nx9\nc d 3 4 + e f 5 6 -\ng h 7 8 9",
     {"A@3", "A@4", "A@4", "P g h 7 8 9"}},
    {"cut short before four fields", "a b Start x\nc\nd", {"S a b", "C@2"}},
    {"path start cut short", "a b Start", {"C@1"}},
    {"point without its altitude", "a b 1 2 3\nc d 4 5\n", {"P a b 1 2 3", "C@2"}},
    {"control and non-ASCII bytes are field text",
     "a\x01"
     "b \xC3\xA9 1&2 <3> 4",
     {"P a\x01"
      "b \xC3\xA9 1&2 <3> 4"}},
};

TEST(TrackLogReaderTest, ReadsEveryCaseAcrossBlockBoundaries) {
  for (const ReadCase& c : kReadCases) {
    for (std::size_t shift = 0; shift <= 2 * kSmallBlock; ++shift) {
      SCOPED_TRACE(std::string(c.name) + ", shifted by " + std::to_string(shift));
      // The shift uses spaces and no line ends, so the expected fault lines stay the same for each
      // of the 129 shifts.
      std::istringstream in(std::string(shift, ' ') + c.log);
      TrackLogReader reader(in, kSmallBlock);
      EXPECT_EQ(readAll(reader), c.records);
      EXPECT_EQ(reader.status(), TrackLogReader::Status::End);
      LogRecord record;
      EXPECT_FALSE(reader.next(record));  // stays at the end
    }
  }
}

// The reader has to carry a record from one piece to the next: the first piece may end after any
// field, and the joined records must equal those of a single reading.
TEST(TrackLogReaderTest, ReadsEveryCaseInTwoPiecesAsInOne) {
  for (const ReadCase& c : kReadCases) {
    // Pieces end after whitespace, so fields never cross them.
    for (std::size_t split = 0; split <= c.log.size(); ++split) {
      // Skips splits inside a field. Splits at 0 and at the full length stay in and test an empty
      // first or second piece.
      if (split > 0 && split < c.log.size() && !isLogSpace(c.log[split - 1])) continue;
      SCOPED_TRACE(std::string(c.name) + ", split after " + std::to_string(split));
      std::istringstream in;
      TrackLogReader reader(in, kSmallBlock);
      in.str(c.log.substr(0, split));
      // Saying that a piece follows keeps a record left open at the end of this one from being
      // reported as cut short. Its fields are taken out below and handed to the second reading.
      reader.restart(0, TrackLogReader::UnfinishedRecord(), TrackLogReader::NextPiece::Follows);
      std::vector<std::string> records = readAll(reader);
      EXPECT_EQ(reader.status(), TrackLogReader::Status::End);
      TrackLogReader::UnfinishedRecord unfinished;
      reader.takeUnfinished(unfinished);
      // Giving the stream new text does not reset the flags that reading to the end may have set,
      // so without this the second piece could look empty.
      in.clear();
      in.str(c.log.substr(split));
      // Passing on the line count keeps fault lines counted from the start of the log and not of
      // the piece. With no piece to follow, a record still open at the end is now a fault.
      reader.restart(reader.lines(), unfinished, TrackLogReader::NextPiece::None);
      for (const std::string& record : readAll(reader)) records.push_back(record);
      EXPECT_EQ(records, c.records);
      EXPECT_EQ(reader.status(), TrackLogReader::Status::End);
    }
  }
}

TEST(TrackLogReaderTest, ReadsALongLogAlikeInSmallAndLargeBlocks) {
  std::string log;
  const char* spaces[] = {" ", "\t", "\r\n", "  \n\n", "\v\f"};
  for (int i = 0; i < 20000; ++i) {
    const std::string sep = spaces[i % 5];
    const std::string n = std::to_string(i);
    if (i % 500 == 0) {
      log += "2026-06-" + n + sep + "K\xC3\xB6ln" + sep + "Start" + sep + "0";
    } else {
      log += "d" + n + sep + "t" + sep + "5" + n + ".12\xE2\x82\xAC" + sep + "-13." + n + sep;
      // Altitudes run from -5000 to 734963, and every seventh has a letter after its digits, so
      // their length and ending keep changing against the block boundaries.
      log += std::to_string(i * 37 - 5000) + (i % 7 == 0 ? "x" : "");
    }
    log += spaces[(i + 2) % 5];
  }
  std::istringstream small(log), large(log);
  TrackLogReader smallBlocks(small, kSmallBlock), largeBlocks(large);
  const std::vector<std::string> records = readAll(largeBlocks);
  EXPECT_EQ(records.size(), 20000u);
  // The two readings are checked against each other. Only the number of records is known
  // beforehand: 40 path starts and 19,960 points.
  EXPECT_EQ(readAll(smallBlocks), records);
}

TEST(TrackLogReaderTest, ReadsBlocksDenseWithFields) {
  // As many fields as a block can hold, one byte each.
  std::string log;
  for (std::size_t i = 0; i < TrackLogReader::kDefaultBlockSize; ++i) log += "7 ";
  std::istringstream in(log);
  TrackLogReader reader(in);
  const std::vector<std::string> records = readAll(reader);
  // The fields do not divide evenly by five, which leaves a last record cut short. With 64 fields
  // it would be 12 points and four fields over, so 64 / 5 + 1 = 13 records.
  ASSERT_EQ(records.size(), TrackLogReader::kDefaultBlockSize / 5 + 1);
  EXPECT_EQ(records.front(), "P 7 7 7 7 7");
  EXPECT_EQ(records.back(), "C@1");
}

TEST(TrackLogReaderTest, KeepsEarlierFieldsWhenLaterOnesCrossBlocks) {
  // Each field of the record is longer than a block, and so is the space
  // between them.
  const std::string l1(300, '1'), l2(301, '2'), lat(302, '3'), lon(303, '4'), alt(304, '5');
  const std::string space(200, ' ');
  std::istringstream in(l1 + space + l2 + "\n" + lat + space + lon + "\r\n" + alt);
  TrackLogReader reader(in, kSmallBlock);
  LogRecord record;
  ASSERT_TRUE(reader.next(record));
  EXPECT_EQ(record.kind, LogRecord::Kind::Point);
  EXPECT_EQ(record.label1, l1);
  EXPECT_EQ(record.label2, l2);
  EXPECT_EQ(record.latitude, lat);
  EXPECT_EQ(record.longitude, lon);
  EXPECT_EQ(record.rawAltitude, alt);
  EXPECT_FALSE(reader.next(record));
  EXPECT_EQ(reader.status(), TrackLogReader::Status::End);
}

TEST(TrackLogReaderTest, AcceptsFieldsUpToOneMebibyte) {
  // Exactly the greatest length allowed, in the place of the latitude. One byte more is the
  // failure tested next.
  const std::string longest(TrackLogReader::kMaxFieldLength, 'x');
  std::istringstream in("a b " + longest + " 1 2\n");
  TrackLogReader reader(in);
  LogRecord record;
  ASSERT_TRUE(reader.next(record));
  EXPECT_EQ(record.latitude, longest);
  EXPECT_FALSE(reader.next(record));
  EXPECT_EQ(reader.status(), TrackLogReader::Status::End);
}

TEST(TrackLogReaderTest, StopsAtAFieldLongerThanOneMebibyte) {
  // The small block makes the reader gather the field over many reads, while the default one
  // brings far more of it at a time. The limit has to hold in the same way for both.
  for (std::size_t blockSize : {kSmallBlock, TrackLogReader::kDefaultBlockSize}) {
    SCOPED_TRACE(blockSize);
    const std::string tooLong(TrackLogReader::kMaxFieldLength + 1, 'x');
    std::istringstream in("a b Start x\n\nc d 1 " + tooLong + " 5\n");
    TrackLogReader reader(in, blockSize);
    LogRecord record;
    ASSERT_TRUE(reader.next(record));
    EXPECT_FALSE(reader.next(record));
    EXPECT_EQ(reader.status(), TrackLogReader::Status::FieldTooLong);
    // The field stands on the third line, as the blank line counts too. The path start before it
    // is still given, and after the error the reader gives nothing more.
    EXPECT_EQ(reader.errorLine(), 3u);
    EXPECT_FALSE(reader.next(record));
  }
}

TEST(TrackLogReaderTest, ReportsAReadErrorInsteadOfAnEnd) {
  // Neither the end of the log nor a point cut short: the log goes on past the error.
  const std::string firstBlock = "a b Start x" + std::string(kSmallBlock, '\n');
  for (const std::string& data : {firstBlock, firstBlock + "c d 1 2"}) {
    SCOPED_TRACE(data);
    FailingInput buffer(data);
    std::istream in(&buffer);
    TrackLogReader reader(in, kSmallBlock);
    LogRecord record;
    ASSERT_TRUE(reader.next(record));
    EXPECT_EQ(record.kind, LogRecord::Kind::PathStart);
    EXPECT_FALSE(reader.next(record));
    EXPECT_EQ(reader.status(), TrackLogReader::Status::ReadError);
  }
}

}  // namespace
}  // namespace orvatrace
