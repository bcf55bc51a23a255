#include "gpslog/record_grammar.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gpslog/track_log_reader.h"

namespace orvatrace {
namespace {

// Every place in a record a piece may begin at.
const RecordState kStarts[] = {{0, false}, {1, false}, {2, false},
                               {3, false}, {3, true},  {4, false}};

// Where the reader ends a piece that begins in `start`: the oracle.
RecordState readerEnd(const std::string& piece, RecordState start) {
  TrackLogReader::UnfinishedRecord carried;
  carried.fieldCount = start.fields;
  for (int i = 0; i < start.fields; ++i) carried.fields[i] = "f";
  if (start.fields >= 3) carried.fields[2] = start.thirdIsStart ? "Start" : "x";
  std::istringstream in(piece);
  TrackLogReader reader(in, 64);
  reader.restart(0, carried, TrackLogReader::NextPiece::Follows);
  LogRecord record;
  while (reader.next(record)) {
  }
  TrackLogReader::UnfinishedRecord unfinished;
  reader.takeUnfinished(unfinished);
  return unfinished.state();
}

TEST(PieceShapeTest, EndsWhereTheReaderEndsForEveryStart) {
  const std::string longField(70000, 'L');  // over more than one block of the scan
  const std::string pieces[] = {
      "",
      "  \n ",
      "a",
      "Start",
      "a Start",
      "Start x y",
      "a b Start x\nc d 1 2 3\n",
      "b 1 2 3 c d Start x e",
      "x\nStart\ny\nz\n1\n2\n3\n4\n5\n",
      "a b c d e f g h i j k l",
      "a " + longField + " Start " + longField + " b",
      longField + "Start Start",
  };
  std::vector<FieldBound> bounds(kMaxScanSize + 1 + kBoundsSlack);
  for (const std::string& piece : pieces) {
    std::string bytes = piece + std::string(kScanWidth, '\0');
    PieceShape shape;
    shape.scan(bytes.data(), piece.size(), bounds.data());
    for (const RecordState& start : kStarts) {
      SCOPED_TRACE("\"" + piece.substr(0, 40) + "\" after " + std::to_string(start.fields) +
                   (start.thirdIsStart ? " with Start" : ""));
      std::size_t leadInEnd = 0;
      EXPECT_EQ(shape.end(start, leadInEnd), readerEnd(piece, start));
      // The lead-in holds the fields that end the record begun before, and the
      // body begins at a record.
      ASSERT_LE(leadInEnd, piece.size());
      EXPECT_EQ(start.fields == 0 || piece.empty(), leadInEnd == 0);
      if (leadInEnd < piece.size()) {
        const std::string leadIn = piece.substr(0, leadInEnd), body = piece.substr(leadInEnd);
        EXPECT_EQ(readerEnd(body, {}), shape.end(start, leadInEnd));
        EXPECT_TRUE(leadInEnd == 0 || !isLogSpace(piece[leadInEnd - 1]));
        EXPECT_TRUE(leadInEnd == 0 || isLogSpace(piece[leadInEnd]));
      }
    }
  }
}

}  // namespace
}  // namespace orvatrace
