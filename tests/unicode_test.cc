/*
 * Checks the conversions between UTF-8 and UTF-16 with tables of inputs and exact results, mostly
 * at the edges where sequences change length or are broken. Two helpers for text that comes in
 * parts are covered as well: a decoder that keeps half a surrogate pair between calls, and a
 * measure of how much of a UTF-8 text can be passed on already.
 */
#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace orvatrace::unicode {
namespace {

TEST(Utf16ToUtf8Test, EveryLengthOfSequenceAndLoneSurrogates) {
  // The case with U+0000 gives its lengths, as the text would otherwise end at the zero: six units
  // become 1+1+2+2+3+3 = 12 bytes. After two high surrogates only the first is replaced, and the
  // second still pairs with the low one.
  const struct {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"Kävely Jänis €", "K\xC3\xA4vely J\xC3\xA4nis \xE2\x82\xAC"},
      {std::u16string(u"\u0000\u007F\u0080\u07FF\u0800\uFFFF", 6),
       std::string("\0\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", 12)},
      {u"\U0001F600\U00010000\U0010FFFF", "\xF0\x9F\x98\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {u"a\xD83D", "a\xEF\xBF\xBD"},                            // a high surrogate at the end
      {u"\xDE00z", "\xEF\xBF\xBDz"},                            // a low surrogate alone
      {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // two highs, then a low
  };
  for (const auto& c : cases) EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8);
}

TEST(Utf16DecoderTest, APairSplitBetweenTwoReads) {
  Utf16Decoder decoder;
  std::string out;
  decoder.put(u'\xD83D', out);
  // Nothing is written for a high surrogate until the next unit shows whether it completes a pair.
  EXPECT_EQ(out, "");
  decoder.put(u'\xDE00', out);
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

TEST(Utf8ToUtf16Test, ValidTextAndEachInvalidByte) {
  // Each byte of a broken sequence gets its own replacement character, so the four bytes beyond
  // the last code point give four of them and not one.
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"\xD0\xA2\xD1\x80\xD0\xB5\xD0\xBA \xC3\xA4.log", u"Трек ä.log"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xFF", u"\uFFFD"},
      {"K\xF6ln", u"K\uFFFDln"},                          // Windows-1252, not UTF-8
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a surrogate's form
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xE2\x82", u"\uFFFD\uFFFD"},                      // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}

TEST(CompleteUtf8LengthTest, HoldsBackOnlyASequenceThatMayYetBeCompleted) {
  // The result is the length that can be used now. "a\xE2\x82" gives 1, as one more byte may
  // complete the sign, while "a\xE2\x41" gives 3, since the letter has already broken it and
  // waiting would not help.
  const struct {
    std::string text;
    std::size_t complete;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\xE2\x82\xAC", 4},
      {"a\xE2\x82", 1},
      {"a\xE2", 1},
      {"a\xF0\x9F\x98", 1},
      {"a\xFF", 2},      // can never be completed
      {"a\xE2\x41", 3},  // already broken
      {"\x80\x80\x80\x80", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(completeUtf8Length(c.text), c.complete) << c.text;
}

TEST(DecodeTypedTextTest, CtrlZEndsTheInputWhereItIsTyped) {
  Utf16Decoder decoder;
  std::string out;
  EXPECT_TRUE(decodeTypedText(u"Kävely\r\n", decoder, out));
  // False tells the caller that the input has ended. "Na" is still added to what the first call
  // wrote, and the rest of the line is dropped.
  EXPECT_FALSE(decodeTypedText(u"Na\x1Ame\r\n", decoder, out));
  EXPECT_EQ(out, "K\xC3\xA4vely\r\nNa");
}

}  // namespace
}  // namespace orvatrace::unicode
