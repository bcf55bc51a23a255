#include "gpslog/label_time.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvatrace {
namespace {

// A time as written in a document.
std::string textOf(const LabelTime& time) {
  char text[LabelTime::kMaxTextSize];
  UtcText utc;
  return std::string(text, utc.write(time, text));
}

// The labels' time as written in a document, or "" when they hold none.
std::string whenOf(const LabelTimeReader& reader, std::string_view label1,
                   std::string_view label2) {
  LabelTime time;
  if (!reader.read(label1, label2, time)) return "";
  return textOf(time);
}

// The zone's offset is subtracted to get UTC: 08:00:01 at 180 minutes is 05:00:01, and 23:00:00 at
// -120 is 01:00:00 on the next day. If the first label already holds date and time, the second is
// not read. Limits on the year apply after the conversion, so half past midnight on the first day
// of year 1 is refused at +01:00.
TEST(LabelTimeTest, ReadsEachFormOfTheLabels) {
  const struct {
    std::string_view label1;
    // Owns its text because one case is joined at run time; a string_view would point into a
    // temporary that is gone before the loop.
    std::string label2;
    int offsetMinutes;  // for labels without a zone
    std::string_view when;
  } cases[] = {
      // Each date form, each time form.
      {"2026-06-14", "07:02:21", 0, "2026-06-14T07:02:21Z"},
      {"20260614", "070221", 0, "2026-06-14T07:02:21Z"},
      {"14.06.2026", "07:02:21", 0, "2026-06-14T07:02:21Z"},
      {"2026-06-14T07:02:21.5+03:00", "ignored", 0, "2026-06-14T04:02:21.5Z"},
      {"20260614T070221Z", "", 0, "2026-06-14T07:02:21Z"},
      // Fractions kept digit for digit.
      {"2026-06-14", "07:02:21.0", 0, "2026-06-14T07:02:21.0Z"},
      {"2026-06-14", "07:02:21.123456789012", 0, "2026-06-14T07:02:21.123456789012Z"},
      {"2026-06-14", "070221.50", 0, "2026-06-14T07:02:21.50Z"},
      // Each zone form; a label's own zone wins over the offset.
      {"2026-06-14", "07:02:21Z", 120, "2026-06-14T07:02:21Z"},
      {"2026-06-14", "07:02:21+03:00", 120, "2026-06-14T04:02:21Z"},
      {"2026-06-14", "07:02:21+0330", 0, "2026-06-14T03:32:21Z"},
      {"2026-06-14", "07:02:21-05", 0, "2026-06-14T12:02:21Z"},
      {"2026-06-14", "07:02:21.25-09:30", 0, "2026-06-14T16:32:21.25Z"},
      {"2026-06-14", "08:00:01", 180, "2026-06-14T05:00:01Z"},
      // Across midnight, month end, year end and 29 February.
      {"2026-06-14", "23:30:00-01:00", 0, "2026-06-15T00:30:00Z"},
      {"2026-06-15", "00:30:00+01:00", 0, "2026-06-14T23:30:00Z"},
      {"2026-04-30", "23:00:00", -120, "2026-05-01T01:00:00Z"},
      {"2026-05-01", "01:00:00", 120, "2026-04-30T23:00:00Z"},
      {"2026-12-31", "22:00:00-03:00", 0, "2027-01-01T01:00:00Z"},
      {"2027-01-01", "01:00:00+02", 0, "2026-12-31T23:00:00Z"},
      {"2024-03-01", "00:10:00+01:00", 0, "2024-02-29T23:10:00Z"},
      {"2024-02-29", "23:50:00-00:30", 0, "2024-03-01T00:20:00Z"},
      {"2023-03-01", "00:10:00+01:00", 0, "2023-02-28T23:10:00Z"},
      {"2000-02-29", "12:00:00", 0, "2000-02-29T12:00:00Z"},
      {"1969-12-31", "23:59:59", 0, "1969-12-31T23:59:59Z"},
      {"0001-01-01", "00:00:00", 0, "0001-01-01T00:00:00Z"},
      {"9999-12-31", "23:59:59.9", 0, "9999-12-31T23:59:59.9Z"},
      // No valid time.
      {"2026-02-30", "07:02:21", 0, ""},
      {"2023-02-29", "07:02:21", 0, ""},
      {"1900-02-29", "07:02:21", 0, ""},
      {"2026-13-01", "07:02:21", 0, ""},
      {"2026-00-10", "07:02:21", 0, ""},
      {"2026-06-00", "07:02:21", 0, ""},
      {"2026-06-14", "24:00:00", 0, ""},
      {"2026-06-14", "23:60:00", 0, ""},
      {"2026-06-14", "23:59:60", 0, ""},
      {"2026-06-14", "07:02:21.", 0, ""},
      {"2026-06-14", "07:02:21+24:00", 0, ""},
      {"2026-06-14", "07:02:21+03:60", 0, ""},
      {"2026-06-14", "07:02:21+3", 0, ""},
      {"2026-06-14", "07:02:21 ", 0, ""},
      {"2026-06-14", "7:02:21", 0, ""},
      {"2026-06-14", "07:0221", 0, ""},
      {"2026-06-14", "", 0, ""},
      {"2026/06/14", "07:02:21", 0, ""},
      {"06/14/2026", "07:02:21", 0, ""},
      {"2026-6-14", "07:02:21", 0, ""},
      {"2026-06-14x", "07:02:21", 0, ""},
      {"2026-06-14T", "07:02:21", 0, ""},
      {"20260614", "07:02:21Zx", 0, ""},
      {"Start", "07:02:21", 0, ""},
      {"0001-01-01", "00:30:00+01:00", 0, ""},  // before the year 1 in UTC
      {"9999-12-31", "23:30:00-01:00", 0, ""},  // after the year 9999 in UTC
      {"2026-06-14", "07:02:21." + std::string(41, '1'), 0, ""},
  };
  for (const auto& c : cases) {
    // An empty TimeFormat selects the built-in forms.
    const LabelTimeReader reader(TimeFormat(), c.offsetMinutes);
    EXPECT_EQ(whenOf(reader, c.label1, c.label2), c.when)
        << c.label1 << " " << c.label2 << " at " << c.offsetMinutes;
  }
}

// The years run from 0001: a label of the year 0000 is no time, though an
// offset west of UTC would carry it into the year 0001; and a time that its
// offset carries past either end of the years 0001 to 9999 is none either.
TEST(LabelTimeTest, ReadsOnlyTheYears0001To9999WhateverTheOffset) {
  const struct {
    std::string_view format;  // none for the default forms
    std::string_view label1;
    std::string_view label2;
    int offsetMinutes;  // for labels without a zone
    std::string_view when;
  } cases[] = {
      {"", "00001231T125900.075-13:11", "", 0, ""},
      {"", "0000-12-31", "23:59:59-00:01", 0, ""},
      {"", "31.12.0000", "235959-01", 0, ""},
      {"", "00001231", "235959", -1, ""},
      {"", "0000-01-01", "00:00:00Z", 0, ""},
      {"%Y-%m-%d %H:%M%z", "0000-12-31", "23:59-14:00", 0, ""},
      {"%d.%m.%Y %H:%M", "31.12.0000", "23:30", -60, ""},
      // The first moment of the year 0001, and those that an offset carries
      // before it.
      {"", "0001-01-01", "00:59:00+00:59", 0, "0001-01-01T00:00:00Z"},
      {"", "0001-01-01", "00:59:00+01:00", 0, ""},
      {"", "0001-01-01", "00:00:00", 1, ""},
      // The last moments of the year 9999, and those that an offset carries
      // into the year 10000.
      {"", "99991231T235959.999Z", "", 0, "9999-12-31T23:59:59.999Z"},
      {"", "9999-12-31", "22:59:59.9-01:00", 0, "9999-12-31T23:59:59.9Z"},
      {"", "9999-12-31", "23:30:00+14:00", 0, "9999-12-31T09:30:00Z"},
      {"", "9999-12-31", "23:00:00-01:00", 0, ""},
      {"", "31.12.9999", "235959", -1, ""},
      {"%Y-%m-%d %H:%M%z", "9999-12-31", "23:59-00:01", 0, ""},
      {"%Y-%m-%d %H:%M", "9999-12-31", "23:59", -1, ""},
  };
  for (const auto& c : cases) {
    TimeFormat format;
    std::string error;
    ASSERT_TRUE(c.format.empty() || format.compile(c.format, error)) << c.format << ": " << error;
    EXPECT_EQ(whenOf(LabelTimeReader(format, c.offsetMinutes), c.label1, c.label2), c.when)
        << c.format << " on " << c.label1 << " " << c.label2 << " at " << c.offsetMinutes;
  }
}

// The format runs over both labels with a single space between them, and must use up the text:
// 07:02:21 fails where the format ends at the minutes. A format that is done within the first
// label leaves the second unread. Missing seconds count as 00, and seconds may carry a fraction.
// Two-digit years from 69 on fall in the 1900s, so 69 is 1969 and 68 is 2068.
TEST(LabelTimeTest, ReadsTheLabelsByAFormat) {
  const struct {
    std::string_view format;
    std::string_view label1;
    std::string_view label2;
    std::string_view when;
  } cases[] = {
      {"%m/%d/%Y %H:%M:%S", "06/14/2026", "07:02:21", "2026-06-14T07:02:21Z"},
      {"%d/%m/%y %H%M", "14/06/26", "0702", "2026-06-14T07:02:00Z"},
      {"%d/%m/%y %H%M", "14/06/69", "0702", "1969-06-14T07:02:00Z"},
      {"%d/%m/%y %H%M", "14/06/68", "0702", "2068-06-14T07:02:00Z"},
      {"%Y%m%d-%H%M%S%z", "20260614-070221.75+02:00", "anything", "2026-06-14T05:02:21.75Z"},
      {"%Y-%m-%d %H:%M %z", "2026-06-14", "07:02 -0100", "2026-06-14T08:02:00Z"},
      {"%%%Y-%m-%d %H:%M", "%2026-06-14", "07:02", "2026-06-14T07:02:00Z"},
      // No time by the format.
      {"%m/%d/%Y %H:%M:%S", "2026-06-14", "07:02:21", ""},
      {"%m/%d/%Y %H:%M:%S", "02/30/2026", "07:02:21", ""},
      {"%m/%d/%Y %H:%M:%S", "06/14/2026", "07:02:21x", ""},
      {"%m/%d/%Y %H:%M", "06/14/2026", "07:02:21", ""},
      {"%Y.%m.%d %Hh%M %z", "2026.06.14", "07h02", ""},  // the labels end before the zone
  };
  for (const auto& c : cases) {
    TimeFormat format;
    std::string error;
    // Stops the test if a format does not compile, as reading with it would then say nothing about
    // the labels.
    ASSERT_TRUE(format.compile(c.format, error)) << c.format << ": " << error;
    // No offset is given, so labels without a zone are taken as UTC here.
    EXPECT_EQ(whenOf(LabelTimeReader(format), c.label1, c.label2), c.when)
        << c.format << " on " << c.label1 << " " << c.label2;
  }
}

// Year, month, day, hour and minute are required, while seconds are not. %Y and %y fill the same
// field, so having both counts as reading it twice. The last case has five conversions and 60
// dashes, 65 steps, one over the limit.
TEST(LabelTimeTest, TellsABadFormat) {
  const struct {
    std::string format;
    std::string_view error;
  } cases[] = {
      {"%Y-%m-%d %H:%M:%S%", "ends with a lone %"},
      {"%Y-%m-%d %H:%M:%q", "unknown conversion %q"},
      {"%Y-%m-%d %H:%M %Y", "a field is read twice"},
      {"%Y-%m-%d %H:%M %y", "a field is read twice"},
      {"%Y-%m-%d %H", "reads no year, month, day, hour and minute (%Y or %y, %m, %d, %H, %M)"},
      {"", "reads no year, month, day, hour and minute (%Y or %y, %m, %d, %H, %M)"},
      {"%Y%m%d%H%M" + std::string(60, '-'), "longer than 64 steps"},
  };
  for (const auto& c : cases) {
    TimeFormat format;
    std::string error;
    EXPECT_FALSE(format.compile(c.format, error)) << c.format;
    EXPECT_EQ(error, c.error) << c.format;
    // After a failed compile the format must count as not given.
    EXPECT_FALSE(format.given());
  }
}

// A sign or Z is required, and hours need two digits. The sign applies to hours and minutes
// together: -09:30 is -(9 * 60 + 30), or -570.
TEST(LabelTimeTest, ReadsAnOffset) {
  const struct {
    std::string_view text;
    bool valid;
    int minutes;
  } cases[] = {
      {"+03:00", true, 180}, {"-09:30", true, -570}, {"+0545", true, 345}, {"-02", true, -120},
      {"Z", true, 0},        {"+00:00", true, 0},    {"03:00", false, 0},  {"+3", false, 0},
      {"+24:00", false, 0},  {"+03:00x", false, 0},  {"", false, 0},
  };
  for (const auto& c : cases) {
    // No case expects 7, so a call that reports success without setting the value is caught.
    int minutes = 7;
    EXPECT_EQ(LabelTimeReader::readOffset(c.text, minutes), c.valid) << c.text;
    // What a refused text leaves in minutes is not checked.
    if (c.valid) {
      EXPECT_EQ(minutes, c.minutes) << c.text;
    }
  }
}

// Both labels name the same moment, so only the flag can tell them apart. The same object is read
// into twice, which means the flag must be set anew by each read.
TEST(LabelTimeTest, TellsWhetherTheLabelsNameTheirZone) {
  const LabelTimeReader reader;
  LabelTime time;
  ASSERT_TRUE(reader.read("2026-06-14", "07:02:21", time));
  EXPECT_FALSE(time.zoneGiven);
  ASSERT_TRUE(reader.read("2026-06-14", "07:02:21Z", time));
  EXPECT_TRUE(time.zoneGiven);
}

TEST(LabelTimeTest, ComparesTimesToTheLastDigit) {
  const LabelTimeReader reader;
  const auto timeOf = [&](std::string_view label2) {
    LabelTime time;
    EXPECT_TRUE(reader.read("2026-06-14", label2, time)) << label2;
    return time;
  };
  const struct {
    std::string_view a;
    std::string_view b;
    int order;
  } cases[] = {
      {"07:02:21", "07:02:22", -1},       {"07:02:22", "07:02:21", 1},
      {"07:02:21.5", "07:02:21.50", 0},   {"07:02:21", "07:02:21.000", 0},
      {"07:02:21.49", "07:02:21.5", -1},  {"07:02:21.1", "07:02:21.01", 1},
      {"08:02:21+01:00", "07:02:21Z", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareTimes(timeOf(c.a), timeOf(c.b)), c.order) << c.a << " against " << c.b;
  }
  // A gap of more than 60 s, to the last digit too.
  const struct {
    std::string_view later;
    std::string_view earlier;
    bool more;
  } gaps[] = {
      {"07:03:21", "07:02:21", false},
      {"07:03:22", "07:02:21", true},
      {"07:03:21.0000000000001", "07:02:21", true},
      {"07:03:21.5", "07:02:21.50", false},
      {"07:03:21.49", "07:02:21.5", false},
      {"07:03:20.99", "07:02:21", false},
      {"07:02:21", "07:03:22", false},
      {"08:03:22+01:00", "07:02:21Z", true},
  };
  for (const auto& g : gaps) {
    EXPECT_EQ(isMoreThanAfter(timeOf(g.later), timeOf(g.earlier), 60), g.more)
        << g.later << " after " << g.earlier;
  }
}

// A path's times, kept in one go and in two parts joined at every place:
// the parts join where the later's first time is one the whole keeps, and
// then make what the whole makes.
TEST(LabelTimeTest, KeepsTheTimesThatDoNotGoBackward) {
  const struct {
    std::vector<std::string_view> times;  // of 2026-06-14
    std::string_view kept;                // + for each time kept, - for one not
    std::string_view first;
    std::string_view latest;
  } cases[] = {
      {{"07:00:05"}, "+", "07:00:05", "07:00:05"},
      {{"07:00:05", "07:00:01"}, "+-", "07:00:05", "07:00:05"},
      // Against the latest kept, not the time before.
      {{"07:00:01", "07:00:05", "07:00:03", "07:00:04", "07:00:06"},
       "++--+",
       "07:00:01",
       "07:00:06"},
      {{"07:00:09", "07:00:08", "07:00:07"}, "+--", "07:00:09", "07:00:09"},
      // Equal times are kept, the latest as its own labels write it.
      {{"07:00:01", "07:00:01", "07:00:01.0"}, "+++", "07:00:01", "07:00:01.0"},
      {{"07:00:02.5", "07:00:02.49", "07:00:02.50"}, "+-+", "07:00:02.5", "07:00:02.50"},
      {{"07:00:02+01:00", "06:00:01Z", "06:00:02Z"}, "+-+", "06:00:02", "06:00:02"},
  };
  const LabelTimeReader reader;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    std::vector<LabelTime> times(c.times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
      ASSERT_TRUE(reader.read("2026-06-14", c.times[i], times[i])) << c.times[i];
    }
    KeptTimes whole;
    EXPECT_FALSE(whole.any());
    std::string kept;
    for (const LabelTime& time : times) kept += whole.keep(time) ? '+' : '-';
    EXPECT_EQ(kept, c.kept);
    ASSERT_TRUE(whole.any());
    EXPECT_EQ(textOf(whole.first()), "2026-06-14T" + std::string(c.first) + "Z");
    EXPECT_EQ(textOf(whole.latest()), "2026-06-14T" + std::string(c.latest) + "Z");
    for (std::size_t split = 0; split <= times.size(); ++split) {
      SCOPED_TRACE(split);
      KeptTimes before, after;
      for (std::size_t i = 0; i < split; ++i) before.keep(times[i]);
      for (std::size_t i = split; i < times.size(); ++i) after.keep(times[i]);
      const bool joins = split == 0 || split == times.size() || c.kept[split] == '+';
      ASSERT_EQ(before.canJoin(after), joins);
      if (!joins) continue;
      before.join(after);
      ASSERT_TRUE(before.any());
      EXPECT_EQ(textOf(before.first()), textOf(whole.first()));
      EXPECT_EQ(textOf(before.latest()), textOf(whole.latest()));
    }
  }
}

}  // namespace
}  // namespace orvatrace
