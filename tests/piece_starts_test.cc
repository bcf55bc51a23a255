#include "convert/piece_starts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvatrace {
namespace {

TEST(PieceStartsTest, SettlesEachStartFromTheShapesAndEndsBeforeIt) {
  std::vector<FieldBound> bounds(kMaxScanSize + 1 + kBoundsSlack);
  std::string first = "a b 1 2 3\nc d\n" + std::string(kScanWidth, '\0');
  std::string second = "Start x e f\n" + std::string(kScanWidth, '\0');
  PieceShape firstShape, secondShape;
  firstShape.scan(first.data(), 14, bounds.data());
  secondShape.scan(second.data(), 12, bounds.data());
  PieceStarts starts(2);
  RecordState start;
  starts.shapeKnown(1, &secondShape);
  starts.shapeKnown(0, &firstShape);
  ASSERT_TRUE(starts.await(1, start));
  EXPECT_EQ(start, (RecordState{2, false}));
  ASSERT_TRUE(starts.await(2, start));
  EXPECT_EQ(start, (RecordState{2, false}));  // "e f" of the next record
  starts.endKnown(2, {3, true});              // a piece written in turn
  ASSERT_TRUE(starts.await(3, start));
  EXPECT_EQ(start, (RecordState{3, true}));
  starts.stop();
  EXPECT_FALSE(starts.await(4, start));
}

}  // namespace
}  // namespace orvatrace
