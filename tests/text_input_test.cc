#include "frontend/text_input.h"

#include <gtest/gtest.h>

#include <istream>
#include <sstream>
#include <string>

#include "failing_streams.h"
#include "frontend/dialogue.h"

namespace orvatrace {
namespace {

// UTF-16 bytes of `text`, little- or big-endian, after their byte-order mark.
std::string utf16Bytes(std::u16string_view text, bool little) {
  std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += little ? low : high;
    bytes += little ? high : low;
  }
  return bytes;
}

std::string decoded(const std::string& bytes) {
  std::istringstream source(bytes);
  TextInputBuffer buffer(*source.rdbuf());
  std::istream in(&buffer);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(TextInputBufferTest, ByteOrderMarks) {
  const std::string answers = "K\xC3\xA4vely \xE2\x82\xAC\r\n\xF0\x9F\x98\x80\r\n";
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"no mark: bytes as they are", "K\xE4vely\n\xEF\xBB", "K\xE4vely\n\xEF\xBB"},
      {"utf-8 mark dropped", "\xEF\xBB\xBF" + answers, answers},
      {"only a utf-8 mark", "\xEF\xBB\xBF", ""},
      {"a second utf-8 mark stays", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"utf-8 mark cut short", "\xEF\xBB", "\xEF\xBB"},
      {"utf-16 little-endian", utf16Bytes(u"Kävely €\r\n😀\r\n", true), answers},
      {"utf-16 big-endian", utf16Bytes(u"Kävely €\r\n😀\r\n", false), answers},
      {"only a utf-16 mark", "\xFF\xFE", ""},
      {"utf-16 with an odd byte at the end", utf16Bytes(u"ab", true) + "c", "ab\xEF\xBF\xBD"},
      {"utf-16 ending inside a pair", utf16Bytes(u"a\xD83D", false), "a\xEF\xBF\xBD"},
      {"marks in the wrong places stay", "a\xFF\xFE", "a\xFF\xFE"},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.bytes), c.text) << c.name;
}

TEST(TextInputBufferTest, LongUtf16TextAcrossReads) {
  std::u16string text;
  std::string expected;
  for (int i = 0; i < 50000; ++i) {
    text += u"Ж😀\n";
    expected += "\xD0\x96\xF0\x9F\x98\x80\n";
  }
  EXPECT_EQ(decoded(utf16Bytes(text, true)), expected);
}

TEST(TextInputBufferTest, AnswersReadOneAtATime) {
  std::istringstream source(utf16Bytes(u"Name\r\n\r\nff0000ff", true));
  TextInputBuffer buffer(*source.rdbuf());
  std::istream in(&buffer);
  EXPECT_EQ(readAnswer(in), "Name");
  EXPECT_EQ(readAnswer(in), "");
  EXPECT_EQ(readAnswer(in), "ff0000ff");
  EXPECT_EQ(readAnswer(in), "");
  EXPECT_FALSE(in.bad());
}

TEST(TextInputBufferTest, AFailedReadFailsTheStream) {
  for (const std::string& before : {std::string("Trip\nHalf"), utf16Bytes(u"Trip\nHalf", true)}) {
    FailingInput failing(before);
    TextInputBuffer buffer(failing);
    std::istream in(&buffer);
    EXPECT_EQ(readAnswer(in), "Trip");
    readAnswer(in);
    EXPECT_TRUE(in.bad());
  }
}

}  // namespace
}  // namespace orvatrace
