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
  EXPECT_TRUE(in.eof());
  EXPECT_FALSE(in.fail());
  EXPECT_EQ(readAnswer(in), "");
}

TEST(ReadAnswerTest, TakesAnAnswerOfTheLimitAndRefusesALongerOne) {
  const std::string limit(kAnswerLimit, 'x');
  const struct {
    const char* name;
    std::string input;
    bool taken;
  } cases[] = {
      {"the limit", limit + "\nnext", true},
      {"the limit and a CR", limit + "\r\nnext", true},
      {"the limit at the end of the input", limit, true},
      {"a byte more", limit + "y\nnext", false},
      {"a byte more at the end of the input", limit + "y", false},
      {"a CR inside, then a byte more", limit + "\ry\nnext", false},
      {"far more", limit + limit + "\nnext", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.input);
    const std::string answer = readAnswer(in);
    EXPECT_EQ(in.fail(), !c.taken);
    EXPECT_FALSE(in.bad());
    EXPECT_EQ(answer, c.taken ? limit : "");
    // Read a byte or two past the limit at most, never to the line's end.
    EXPECT_LE(static_cast<std::size_t>(in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in)),
              kAnswerLimit + 2);
    if (c.taken && c.input.ends_with("next")) {
      EXPECT_EQ(readAnswer(in), "next");
    }
  }
}

// Runs the dialogue on `input`, with the document's text in `document`.
DialogueResult dialogue(const std::string& input, const GivenAnswers& given, std::string& shown,
                        std::string& document) {
  std::istringstream in(input);
  std::ostringstream out, text;
  KmlPathWriter writer(text, "\n");
  const DialogueResult result = runDialogue(in, out, out, given, true, writer);
  writer.finish();
  shown = out.str();
  document = text.str();
  return result;
}

TEST(RunDialogueTest, StopsAtAnAnswerThatCannotBeRead) {
  FailingInput console("Trip\nHalf a descr");
  std::istream in(&console);
  std::ostringstream out, document;
  KmlPathWriter writer(document, "\n");
  const DialogueResult result = runDialogue(in, out, out, {}, true, writer);
  EXPECT_FALSE(result);
  EXPECT_EQ(result.stop, DialogueResult::Stop::ReadFailed);
  EXPECT_EQ(result.question, 2);
  writer.finish();
  EXPECT_EQ(out.str(), "Name: Description: ");
  EXPECT_EQ(document.str(), "  <name>Trip</name>\n </Document>\n</kml>");
}

TEST(RunDialogueTest, StopsAtAnAnswerLongerThanTheLimitAndNamesIt) {
  const std::string tooLong(kAnswerLimit + 1, 'z');
  GivenAnswers styleGiven;
  styleGiven.name = "Given";
  styleGiven.lineColor = "ff0000ff";
  const struct {
    std::string input;
    GivenAnswers given;
    int question;
    std::string_view subject;
    std::string shown;
    std::string document;
  } cases[] = {
      {tooLong + "\n", {}, 1, "the name", "Name: ", " </Document>\n</kml>"},
      {"Trip\n" + tooLong,
       {},
       2,
       "the description",
       "Name: Description: ",
       "  <name>Trip</name>\n </Document>\n</kml>"},
      // Questions answered by options keep their numbers.
      {"Day\n4\n" + tooLong + "\n", styleGiven, 5, "the polygon color",
       "Description: Line width:Line Style Color [AABBGGRR]: ",
       "  <name>Given</name>\n  <description>Day</description>\n  <Style id=\"linestyleid\">\n"
       "   <LineStyle>\n    <color>ff0000ff</color>\n    <width>4</width>\n   </LineStyle>\n"
       "   <PolyStyle>\n </Document>\n</kml>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    std::string shown, document;
    const DialogueResult result = dialogue(c.input, c.given, shown, document);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.stop, DialogueResult::Stop::TooLong);
    EXPECT_EQ(result.question, c.question);
    EXPECT_EQ(result.subject, c.subject);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(document, c.document);
  }
  std::string shown, document;
  const std::string limit(kAnswerLimit, 'z');
  EXPECT_TRUE(dialogue(limit + "\n" + limit + "\n", {}, shown, document));
  EXPECT_NE(document.find("<name>" + limit + "</name>"), std::string::npos);
  EXPECT_NE(document.find("<description>" + limit + "</description>"), std::string::npos);
}

}  // namespace
}  // namespace orvatrace
