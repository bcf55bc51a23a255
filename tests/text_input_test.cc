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

// Hands out `start`, then zero bytes without end, as /dev/zero and /dev/full
// do; counts the bytes handed out.
class EndlessInput : public std::streambuf {
 public:
  explicit EndlessInput(std::string start) : start_(std::move(start)) {}
  std::size_t handedOut() const { return handedOut_; }

 protected:
  int_type underflow() override {
    if (!started_) {
      started_ = true;
      if (!start_.empty()) {
        setg(start_.data(), start_.data(), start_.data() + start_.size());
        handedOut_ += start_.size();
        return traits_type::to_int_type(start_[0]);
      }
    }
    setg(zeros_, zeros_, zeros_ + sizeof zeros_);
    handedOut_ += sizeof zeros_;
    return 0;
  }

 private:
  std::string start_;
  bool started_ = false;
  char zeros_[4096] = {};
  std::size_t handedOut_ = 0;
};

TEST(TextInputBufferTest, EndlessInputEndsAnAnswerAtTheLimit) {
  for (const std::string& start : {std::string(), std::string("\xFF\xFE"), std::string("Trip\n")}) {
    SCOPED_TRACE(::testing::PrintToString(start));
    EndlessInput endless(start);
    TextInputBuffer buffer(endless);
    std::istream in(&buffer);
    if (start == "Trip\n") {
      EXPECT_EQ(readAnswer(in), "Trip");
    }
    EXPECT_EQ(readAnswer(in), "");
    EXPECT_TRUE(in.fail());
    EXPECT_FALSE(in.bad());
    // No more than the limit, in UTF-16 twice its bytes, and what the
    // buffer reads ahead.
    EXPECT_LE(endless.handedOut(), 2 * kAnswerLimit + (1 << 17));
  }
}

TEST(TextInputBufferTest, TheLimitCountsTheAnswerAsUtf8) {
  // Two bytes of UTF-8 for each character of UTF-16.
  const std::u16string limit(kAnswerLimit / 2, u'\u00e9');
  std::string expected;
  for (std::size_t i = 0; i < kAnswerLimit / 2; ++i) expected += "\xC3\xA9";
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little);
    std::istringstream source(utf16Bytes(limit + u"\r\n" + limit + u"a\r\n", little));
    TextInputBuffer buffer(*source.rdbuf());
    std::istream in(&buffer);
    EXPECT_EQ(readAnswer(in), expected);
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(readAnswer(in), "");
    EXPECT_TRUE(in.fail());
  }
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
