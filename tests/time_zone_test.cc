#include "gpslog/time_zone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpslog/label_time.h"
#include "tzif_bytes.h"

namespace orvatrace {
namespace {

// A zone as Paris keeps it: local mean time until 1911, then CET, with
// summer time in 2024 from its table and after it from the footer's rule.
std::string parisLike(char version = '2') {
  return tzifBytes({561, 3600, 7200}, {-1855958400, 1711846800, 1729990800}, {1, 2, 1},
                   "CET-1CEST,M3.5.0,M10.5.0/3", version);
}
// A zone of a footer alone whose "daylight saving" is winter, as Dublin's
// files have it: IST (+1) the standard, GMT from October to March.
std::string dublinLike() { return tzifBytes({0}, {}, {}, "IST-1GMT0,M10.5.0,M3.5.0/1"); }

std::string utcText(std::int64_t seconds) {
  LabelTime time;
  time.seconds = seconds;
  char text[LabelTime::kMaxTextSize];
  UtcText utc;
  return std::string(text, utc.write(time, text));
}

// The UTC instants of a local time, as the reader of labels gives them.
std::vector<std::string> instants(const TimeZoneRules& rules, const std::string& local) {
  LabelTimeReader reader(TimeFormat(), 0, &rules);
  LabelTime time;
  std::vector<std::string> found;
  const std::size_t space = local.find(' ');
  if (reader.read(local.substr(0, space), local.substr(space + 1), time)) {
    found.push_back(utcText(time.seconds));
    if (time.repeated) found.push_back(utcText(time.laterSeconds));
  } else {
    EXPECT_TRUE(time.skipped) << local;
  }
  return found;
}

TEST(TimeZoneTest, MapsLocalTimesAcrossTheChangesOfTheClocks) {
  TimeZoneRules paris, dublin;
  std::string error;
  ASSERT_TRUE(paris.read(parisLike(), error)) << error;
  ASSERT_TRUE(dublin.read(dublinLike(), error)) << error;
  const struct {
    const TimeZoneRules* rules;
    const char* local;
    std::vector<std::string> utc;
  } cases[] = {
      {&paris, "1890-06-01 12:00:00", {"1890-06-01T11:50:39Z"}},  // before the first: LMT
      {&paris, "2024-01-15 12:00:00", {"2024-01-15T11:00:00Z"}},
      {&paris, "2024-03-31 02:30:00", {}},  // skipped
      {&paris, "2024-03-31 03:00:00", {"2024-03-31T01:00:00Z"}},
      {&paris, "2024-10-27 02:30:00", {"2024-10-27T00:30:00Z", "2024-10-27T01:30:00Z"}},
      {&paris, "2024-10-27 03:00:00", {"2024-10-27T02:00:00Z"}},
      // Past the table, by the footer's rule.
      {&paris, "2100-03-28 02:30:00", {}},
      {&paris, "2100-07-01 12:00:00", {"2100-07-01T10:00:00Z"}},
      {&paris, "2100-10-31 02:30:00", {"2100-10-31T00:30:00Z", "2100-10-31T01:30:00Z"}},
      {&dublin, "2024-03-31 01:30:00", {}},
      {&dublin, "2024-10-27 01:30:00", {"2024-10-27T00:30:00Z", "2024-10-27T01:30:00Z"}},
      {&dublin, "2100-01-10 12:00:00", {"2100-01-10T12:00:00Z"}},
      {&dublin, "2100-07-01 12:00:00", {"2100-07-01T11:00:00Z"}},
  };
  for (const auto& c : cases) EXPECT_EQ(instants(*c.rules, c.local), c.utc) << c.local;
}

// A reader keeps the range of one offset that it last looked up; the times
// after it, in any order, map as they do alone.
TEST(TimeZoneTest, AReaderThatKeepsItsRangeMapsAsOneThatLooksEveryTimeUp) {
  TimeZoneRules paris;
  std::string error;
  ASSERT_TRUE(paris.read(parisLike(), error)) << error;
  const LocalTimes kept(&paris);
  for (std::int64_t local = 1711846800 - 86400; local < 1729990800 + 86400; local += 977) {
    for (const std::int64_t at : {local, local - 40000, local + 900}) {
      const TimeZoneRules::Match once = paris.fromLocal(at);
      const TimeZoneRules::Match again = kept.fromLocal(at);
      ASSERT_EQ(again.count, once.count) << at;
      for (int i = 0; i < once.count; ++i) ASSERT_EQ(again.utc[i], once.utc[i]) << at;
    }
  }
}

TEST(TimeZoneTest, TellsWhatIsWrongWithAFileThatIsNoZone) {
  std::string leap = tzifBytes({3600}, {}, {}, "CET-1");
  leap[4 + 1 + 15 + 8 + 3] = 1;  // the first header's count of leap seconds
  const struct {
    const char* what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"text", "Europe/Paris\n", "not a TZif file"},
      {"cut short", parisLike().substr(0, 60), "a TZif file cut short"},
      {"of version 5", tzifBytes({3600}, {}, {}, "CET-1", '5'),
       "a TZif file of an unknown version"},
      {"of a count of leap seconds without them", leap, "a TZif file cut short"},
      {"without a footer", parisLike().substr(0, parisLike().size() - 1),
       "a TZif file without its footer"},
      {"of a rule it cannot read", tzifBytes({3600}, {}, {}, "CET-1CEST,M13.5.0,M10.5.0/3"),
       "a TZif file of a TZ rule it cannot read"},
      {"of transitions out of order",
       tzifBytes({3600, 7200}, {1729990800, 1711846800}, {1, 0}, "CET-1"),
       "a TZif file of transitions out of order"},
  };
  for (const auto& c : cases) {
    TimeZoneRules rules;
    std::string error;
    EXPECT_FALSE(rules.read(c.bytes, error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
  // A version 1 file, without a footer, holds its last type after the table.
  TimeZoneRules old;
  std::string error;
  ASSERT_TRUE(old.read(parisLike(0), error)) << error;
  EXPECT_EQ(instants(old, "2100-07-01 12:00:00"), std::vector<std::string>{"2100-07-01T11:00:00Z"});
}

}  // namespace
}  // namespace orvatrace
