#include "convert/record_loop.h"

#include <gtest/gtest.h>

#include <string>

#include "conversions.h"

namespace orvatrace {
namespace {

TEST(ConvertRecordsTest, APointBeforeThePathStartOpensAPath) {
  EXPECT_EQ(convertAtOnce("a b 1 2 300\nc d Start x\ne f 3 4 500\n").document,
            convertAtOnce("a b Start -\na b 1 2 300\nc d Start x\ne f 3 4 500\n").document);
}

TEST(ConvertRecordsTest, WarnsOfFaultyRecordsAndSkipsThem) {
  const Conversion faulty = convertAtOnce("a b Start x\nc d 1 2 x\ne f 3 4 500\ng h");
  EXPECT_EQ(faulty.document, convertAtOnce("a b Start x\ne f 3 4 500\n").document);
  const Warnings expected{{{2, WarningKind::BadAltitude}, {4, WarningKind::CutShort}}, 2};
  EXPECT_EQ(faulty.warnings, expected);
}

TEST(ConvertRecordsTest, AFaultyPointDoesNotOpenAPath) {
  EXPECT_EQ(convertAtOnce("a b 1 2 x\n").document, convertAtOnce("").document);
}

}  // namespace
}  // namespace orvatrace
