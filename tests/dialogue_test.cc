#include "frontend/dialogue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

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
  EXPECT_FALSE(runDialogue(in, out, out, {}, true, writer));
  writer.finish();
  EXPECT_EQ(out.str(), "Name: Description: ");
  EXPECT_EQ(document.str(), "  <name>Trip</name>\n </Document>\n</kml>");
}

}  // namespace
}  // namespace orvatrace
