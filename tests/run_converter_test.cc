#include "frontend/run_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "conversions.h"
#include "failing_streams.h"

namespace orvatrace {
namespace {

TEST(ReadAnswerTest, ReadsOneLineWithoutItsLineEnd) {
  std::istringstream in("Trip to the lake\r\n\nff0000ff\r\r\nlast without line end");
  EXPECT_EQ(readAnswer(in), "Trip to the lake");
  EXPECT_EQ(readAnswer(in), "");
  EXPECT_EQ(readAnswer(in), "ff0000ff\r");  // only the CR before the line feed goes
  EXPECT_EQ(readAnswer(in), "last without line end");
  EXPECT_EQ(readAnswer(in), "");  // the input has ended
  EXPECT_EQ(readAnswer(in), "");
}

TEST(RunDialogueTest, StopsAtAnAnswerThatCannotBeRead) {
  FailingInput console("Trip\nHalf a descr");
  std::istream in(&console);
  std::ostringstream out, document;
  KmlPathWriter writer(document, "\n");
  EXPECT_FALSE(runDialogue(in, out, writer));
  writer.finish();
  EXPECT_EQ(out.str(), "Name: Description: ");
  EXPECT_EQ(document.str(), "  <name>Trip</name>\n </Document>\n</kml>");
}

TEST(WarningReporterTest, ShowsTenWarningsThenCountsTheRest) {
  const struct {
    int warnings;
    std::string countLine;
  } cases[] = {
      {9, ""},
      {10, ""},  // none left unshown: no count line
      {11, "Warning: trip.log: 1 more warnings not shown\n"},
      {13, "Warning: trip.log: 3 more warnings not shown\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warnings);
    std::ostringstream out;
    WarningReporter warnings(out, "trip.log");
    for (int line = 1; line <= c.warnings; ++line) warnings.report(line, "problem");
    warnings.finish();
    std::string expected;
    for (int line = 1; line <= std::min(c.warnings, 10); ++line) {
      expected += "Warning: trip.log:" + std::to_string(line) + ": problem\n";
    }
    EXPECT_EQ(out.str(), expected + c.countLine);
  }
}

TEST(WarningReporterTest, SaysNothingWithoutWarnings) {
  std::ostringstream out;
  WarningReporter warnings(out, "trip.log");
  warnings.finish();
  EXPECT_EQ(out.str(), "");
}

TEST(ConvertRecordsTest, APointBeforeThePathStartOpensAPath) {
  EXPECT_EQ(convertAtOnce("a b 1 2 300\nc d Start x\ne f 3 4 500\n").document,
            convertAtOnce("a b Start -\na b 1 2 300\nc d Start x\ne f 3 4 500\n").document);
}

TEST(ConvertRecordsTest, WarnsOfFaultyRecordsAndSkipsThem) {
  const Conversion faulty = convertAtOnce("a b Start x\nc d 1 2 x\ne f 3 4 500\ng h");
  EXPECT_EQ(faulty.document, convertAtOnce("a b Start x\ne f 3 4 500\n").document);
  EXPECT_EQ(faulty.console,
            "Warning: t.log:2: altitude is not an integer, point not written\n"
            "Warning: t.log:4: record cut short by the end of the log, not written\n");
}

TEST(ConvertRecordsTest, AFaultyPointDoesNotOpenAPath) {
  EXPECT_EQ(convertAtOnce("a b 1 2 x\n").document, convertAtOnce("").document);
}

}  // namespace
}  // namespace orvatrace
