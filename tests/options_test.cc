#include "frontend/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orvatrace {
namespace {

bool isSlashQuestionMark(std::string_view argument) { return argument == "/?"; }

Options read(const std::vector<std::string>& arguments) {
  return readOptions(arguments, isSlashQuestionMark);
}

TEST(ReadOptionsTest, TakesEveryFormOfAValue) {
  const struct {
    std::vector<std::string> arguments;
    std::string name;
    std::string width;
    bool quiet;
  } cases[] = {
      {{"-n", "Day", "a", "b"}, "Day", "", false},
      {{"-nDay", "a", "b"}, "Day", "", false},
      {{"--name=Day", "a", "b"}, "Day", "", false},
      {{"--name", "Day", "a", "b"}, "Day", "", false},
      {{"--na=Day", "a", "b"}, "Day", "", false},
      {{"--name=", "a", "b"}, "", "", false},
      {{"--name=a=b", "a", "b"}, "a=b", "", false},
      {{"-n", "-q", "a", "b"}, "-q", "", false},  // a value, not an option
      {{"-qw4", "a", "-n", "Day", "b"}, "Day", "4", true},
      {{"-qnw", "a", "b"}, "w", "", true},  // the rest of the group is the value
      {{"a", "b", "--qu", "--line-width", "-1"}, "", "-1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Options options = read(c.arguments);
    ASSERT_EQ(options.action, Options::Action::Convert) << options.problem;
    EXPECT_EQ(options.answers.name.value_or(""), c.name);
    EXPECT_EQ(options.answers.lineWidth.value_or(""), c.width);
    EXPECT_EQ(options.quiet, c.quiet);
    EXPECT_EQ(options.logName, "a");
    EXPECT_EQ(options.documentName, "b");
    EXPECT_FALSE(options.answers.description);
  }
}

TEST(ReadOptionsTest, NamesAfterDoubleDashOrAloneDashAreNames) {
  const struct {
    std::vector<std::string> arguments;
    std::string log, document;
  } cases[] = {
      {{"--", "-x.log", "--name"}, "-x.log", "--name"},
      {{"-", "-"}, "-", "-"},
      {{"-q", "--", "-", "--"}, "-", "--"},
  };
  for (const auto& c : cases) {
    const Options options = read(c.arguments);
    ASSERT_EQ(options.action, Options::Action::Convert) << options.problem;
    EXPECT_EQ(options.logName, c.log);
    EXPECT_EQ(options.documentName, c.document);
  }
}

TEST(ReadOptionsTest, KmlAndKmzChooseTheContainerTheLastOneGiven) {
  using Container = Options::Container;
  const struct {
    std::vector<std::string> arguments;
    Container container;
  } cases[] = {
      {{"a", "b.kmz"}, Container::ByName},
      {{"--kmz", "a", "b"}, Container::Kmz},
      {{"a", "b.kmz", "--kml"}, Container::Kml},
      {{"--kml", "--kmz", "a", "b"}, Container::Kmz},
      {{"--kmz", "a", "--kml", "b"}, Container::Kml},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Options options = read(c.arguments);
    ASSERT_EQ(options.action, Options::Action::Convert) << options.problem;
    EXPECT_EQ(options.container, c.container);
  }
  EXPECT_EQ(read({"--km", "a", "b"}).problem,
            "option '--km' is ambiguous; possibilities: '--kmz' '--kml'");
}

TEST(ReadOptionsTest, TheFirstOfHelpVersionAndAWrongOptionDecides) {
  using Action = Options::Action;
  const struct {
    std::vector<std::string> arguments;
    Action action;
    std::string problem;
  } cases[] = {
      {{"--help"}, Action::Help, ""},
      {{"-h"}, Action::Help, ""},
      {{"--he"}, Action::Help, ""},
      {{"/?"}, Action::Help, ""},
      {{"-q", "--help"}, Action::Help, ""},
      {{"--version"}, Action::Version, ""},
      {{"--v"}, Action::Version, ""},
      {{"--version", "--help"}, Action::Version, ""},
      // Beside names, before or after them, whatever their count.
      {{"--help", "a"}, Action::Help, ""},
      {{"--help", "a", "b"}, Action::Help, ""},
      {{"a", "b", "--help"}, Action::Help, ""},
      {{"a", "-h", "b", "c"}, Action::Help, ""},
      {{"a", "/?"}, Action::Help, ""},
      {{"a", "b", "--version"}, Action::Version, ""},
      // What follows the first is never read.
      {{"--version", "--bogus"}, Action::Version, ""},
      {{"--help", "--name"}, Action::Help, ""},
      {{"-hx"}, Action::Help, ""},
      // --utc-offset without --time is judged once all options are read.
      {{"--utc-offset=+03:00", "--help", "a", "b"}, Action::Help, ""},
      {{"--bogus", "--help"}, Action::Usage, "unrecognized option '--bogus'"},
      {{"a", "b", "-x", "--version"}, Action::Usage, "invalid option -- 'x'"},
      {{"--time=x", "--help"},
       Action::Usage,
       "invalid argument 'x' for '--time'; the forms are track and span"},
      // An option's value, or a name after "--", asks for nothing.
      {{"-n", "--help", "a", "b"}, Action::Convert, ""},
      {{"--name", "/?", "a", "b"}, Action::Convert, ""},
      {{"a", "--", "--help"}, Action::Convert, ""},
      {{"--", "/?"}, Action::Usage, ""},
      {{"-q", "--", "--version"},
       Action::Usage,
       "1 name after the options, where a log and a document are wanted"},
      {{}, Action::Usage, ""},
      {{"a"}, Action::Usage, ""},
      {{"a", "b", "c"}, Action::Usage, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Options options = read(c.arguments);
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.problem, c.problem);
  }
}

// --stats reads the times for the figures only, unless --time asks for
// them, before or after it; the figures' options set their rules.
TEST(ReadOptionsTest, StatsReadsTheTimesForTheFiguresAlone) {
  const Options alone = read(
      {"--stats", "--climb-threshold=2.5", "--moving-speed=.75", "--units=nautical", "a", "b"});
  EXPECT_EQ(alone.action, Options::Action::Convert);
  EXPECT_TRUE(alone.timed);
  EXPECT_TRUE(alone.time.statistics);
  EXPECT_EQ(alone.time.output, TimeOutput::None);
  EXPECT_EQ(alone.time.rules.climbThreshold, 250);
  EXPECT_EQ(alone.time.rules.movingSpeed, 0.75);
  EXPECT_EQ(alone.units, StatisticsUnits::Nautical);
  EXPECT_EQ(read({"--time=span", "--stats", "a", "b"}).time.output, TimeOutput::Span);
  EXPECT_EQ(read({"--stats", "--time", "a", "b"}).time.output, TimeOutput::Track);
  EXPECT_EQ(read({"--stats", "--utc-offset=+02:00", "a", "b"}).action, Options::Action::Convert);
}

// --split-gap reads the times for the parts alone, unless --time asks for
// them, before or after it; its duration in seconds.
TEST(ReadOptionsTest, SplitGapReadsTheTimesForThePartsAlone) {
  const struct {
    std::string value;
    std::int64_t seconds;
  } durations[] = {
      {"90s", 90}, {"10m", 600}, {"1h30m", 5400}, {"2h", 7200},    {"1h0m5s", 3605},
      {"45", 45},  {"0", 0},     {"90m", 5400},   {"1h90s", 3690}, {"999999999", 999999999}};
  for (const auto& d : durations) {
    SCOPED_TRACE(d.value);
    const Options options = read({"--split-gap=" + d.value, "a", "b"});
    ASSERT_EQ(options.action, Options::Action::Convert) << options.problem;
    EXPECT_EQ(options.time.splitGap, d.seconds);
    EXPECT_TRUE(options.timed);
    EXPECT_EQ(options.time.output, TimeOutput::None);
  }
  for (const char* wrong : {"1.5m", "10x", "m", "1m1h", "1s1s", "-5", "1h 30m", "1000000000"}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(read({std::string("--split-gap=") + wrong, "a", "b"}).action, Options::Action::Usage);
  }
  EXPECT_EQ(read({"--split-gap=1m", "--time=span", "a", "b"}).time.output, TimeOutput::Span);
  EXPECT_EQ(read({"--time", "--split-gap=1m", "a", "b"}).time.output, TimeOutput::Track);
  EXPECT_EQ(read({"a", "b"}).time.splitGap, -1);
  EXPECT_EQ(read({"--split-gap=1m", "--time-format=%d.%m.%Y %H:%M:%S", "a", "b"}).action,
            Options::Action::Convert);
}

TEST(ReadOptionsTest, NamesTheWrongOptionInGetoptsWords) {
  const struct {
    std::vector<std::string> arguments;
    std::string problem;
  } cases[] = {
      {{"--bogus", "a", "b"}, "unrecognized option '--bogus'"},
      {{"--bogus=x"}, "unrecognized option '--bogus=x'"},
      {{"--names", "a", "b"}, "unrecognized option '--names'"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"-qx"}, "invalid option -- 'x'"},
      {{"a", "b", "--name"}, "option '--name' requires an argument"},
      {{"a", "b", "--n"}, "option '--name' requires an argument"},
      {{"a", "b", "-n"}, "option requires an argument -- 'n'"},
      {{"--quiet=1"}, "option '--quiet' doesn't allow an argument"},
      {{"--line"}, "option '--line' is ambiguous; possibilities: '--line-color' '--line-width'"},
      // The value too, as getopt_long quotes it.
      {{"--li=5", "a", "b"},
       "option '--li=5' is ambiguous; possibilities: '--line-color' '--line-width'"},
      {{"--k=", "a", "b"}, "option '--k=' is ambiguous; possibilities: '--kmz' '--kml'"},
      // The figures' options: their values, and --stats that they need.
      {{"--stats", "--units=furlongs"},
       "invalid argument 'furlongs' for '--units'; the units are metric, imperial and nautical"},
      {{"--stats", "--climb-threshold=1.234"},
       "invalid argument '1.234' for '--climb-threshold'; the threshold is in metres, at most "
       "two decimals, such as 10 or 2.5"},
      {{"--stats", "--climb-threshold=-1"},
       "invalid argument '-1' for '--climb-threshold'; the threshold is in metres, at most two "
       "decimals, such as 10 or 2.5"},
      {{"--stats", "--climb-threshold=."},
       "invalid argument '.' for '--climb-threshold'; the threshold is in metres, at most two "
       "decimals, such as 10 or 2.5"},
      {{"--stats", "--moving-speed=1e3"},
       "invalid argument '1e3' for '--moving-speed'; the speed is in metres a second, at most "
       "three decimals, such as 0.5"},
      {{"--units=metric", "a", "b"}, "option '--units' needs '--stats'"},
      {{"--climb-threshold=2", "--time", "a", "b"}, "option '--climb-threshold' needs '--stats'"},
      // A split gap's duration.
      {{"--split-gap=10", "--split-gap=1m30"},
       "invalid argument '1m30' for '--split-gap'; the form is 90s, 10m, 1h30m or a number of "
       "seconds"},
      {{"--split-gap="},
       "invalid argument '' for '--split-gap'; the form is 90s, 10m, 1h30m or a number of "
       "seconds"},
      {{"--split-gap=30s1m"},
       "invalid argument '30s1m' for '--split-gap'; the form is 90s, 10m, 1h30m or a number of "
       "seconds"},
      {{"--time-zone=Europe/Paris", "a", "b"},
       "option '--time-zone' needs '--time', '--split-gap' or '--stats'"},
      // The first wrong option ends the reading.
      {{"-v", "--bogus"}, "invalid option -- 'v'"},
      // A count of names that the options leave wrong; without options the
      // usage text stands alone.
      {{"-n", "a.log", "b.kml"},
       "1 name after the options, where a log and a document are "
       "wanted; option '-n' took 'a.log' as its value"},
      {{"a.log", "--desc", "b.kml"},
       "1 name after the options, where a log and a document are "
       "wanted; option '--description' took 'b.kml' as its value"},
      {{"-q", "a.log"}, "1 name after the options, where a log and a document are wanted"},
      {{"-nDay", "a", "b", "c"},
       "3 names after the options, where a log and a document are "
       "wanted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Options options = read(c.arguments);
    EXPECT_EQ(options.action, Options::Action::Usage);
    EXPECT_EQ(options.problem, c.problem);
  }
}

TEST(OptionListTest, ListsEveryOptionWithinEightyColumns) {
  std::ostringstream out;
  writeOptionList(out);
  std::istringstream lines(out.str());
  std::vector<std::string> list;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    list.push_back(line);
  }
  std::set<char> shortNames;
  std::set<std::string_view> longNames;
  for (const OptionRow& row : optionRows()) {
    SCOPED_TRACE(row.longName);
    if (row.shortName != '\0') {
      EXPECT_TRUE(shortNames.insert(row.shortName).second);
    }
    EXPECT_TRUE(longNames.insert(row.longName).second);
    const std::string form = "--" + std::string(row.longName);
    EXPECT_EQ(std::count_if(list.begin(), list.end(),
                            [&](const std::string& line) {
                              return line.find(form + " ") != std::string::npos ||
                                     line.find(form + "=") != std::string::npos ||
                                     line.find(form + "[=") != std::string::npos;
                            }),
              1);
  }
}

}  // namespace
}  // namespace orvatrace
