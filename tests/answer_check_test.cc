#include "frontend/answer_check.h"

#include <gtest/gtest.h>

#include <string_view>

#include "frontend/console_texts.h"

namespace orvatrace {
namespace {

TEST(AnswerCheckTest, ColorsAreEightHexadecimalDigitsWithSomeAlpha) {
  const struct {
    std::string_view answer;
    std::string_view problem;
  } cases[] = {
      {"ff0000ff", {}},
      {"7F00FF00", {}},
      {" ff0000ff\t", {}},  // KML readers ignore the spaces
      {"", {}},             // the viewer's default
      {"   ", texts::kColorNotHexadecimal},
      {" \t ", texts::kColorNotHexadecimal},
      {"\t", texts::kColorNotHexadecimal},
      {"red", texts::kColorNotHexadecimal},
      {"#00ff00", texts::kColorNotHexadecimal},
      {"ff0000", texts::kColorNotHexadecimal},
      {"ff0000ff0", texts::kColorNotHexadecimal},
      {"gg0000ff", texts::kColorNotHexadecimal},
      {"0x0000ff", texts::kColorNotHexadecimal},
      {"000000ff", texts::kColorInvisible},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(colorProblem(c.answer), c.problem) << "answer: '" << c.answer << "'";
  }
}

TEST(AnswerCheckTest, WidthsArePositiveNumbers) {
  const struct {
    std::string_view answer;
    bool fine;
  } cases[] = {
      {"4", true},    {"2.5", true},   {"+3", true},   {".5", true},    {"1.", true},
      {" 4 ", true},  {"", true},      {"0", false},   {"0.0", false},  {"-1", false},
      {"4px", false}, {".", false},    {"1,5", false}, {"wide", false}, {"1.2.3", false},
      {"   ", false}, {" \t ", false}, {"\t", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(widthProblem(c.answer).empty(), c.fine) << "answer: '" << c.answer << "'";
  }
}

}  // namespace
}  // namespace orvatrace
