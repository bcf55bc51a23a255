#include "frontend/warning_reporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

namespace orvatrace {
namespace {

TEST(WarningReporterTest, ShowsTenWarningsThenCountsTheRest) {
  const struct {
    int warnings;
    std::string countLine;
  } cases[] = {
      {0, ""},  // nothing at all without warnings
      {9, ""},
      {10, ""},  // none left unshown: no count line
      {11, "Warning: trip.log: 1 more warnings not shown\n"},
      {13, "Warning: trip.log: 3 more warnings not shown\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warnings);
    std::ostringstream out;
    WarningReporter warnings(out, "trip.log");
    for (int line = 1; line <= c.warnings; ++line)
      warnings.warn({static_cast<std::uint64_t>(line), WarningKind::BadAltitude});
    warnings.finish();
    std::string expected;
    for (int line = 1; line <= std::min(c.warnings, 10); ++line) {
      expected += "Warning: trip.log:" + std::to_string(line) +
                  ": altitude is not an integer, point not written\n";
    }
    EXPECT_EQ(out.str(), expected + c.countLine);
  }
}

TEST(WarningReporterTest, NamesEachKindOfFault) {
  std::ostringstream out;
  WarningReporter warnings(out, "trip.log");
  warnings.warn({7, WarningKind::CutShort});
  warnings.warn({3, WarningKind::BadAltitude});
  warnings.warn({9, WarningKind::UnreadableCoordinates});
  warnings.warn({11, WarningKind::NoValidTime});
  warnings.warn({12, WarningKind::TimeBackward});
  warnings.warn({10, WarningKind::PathWithoutTime});
  warnings.finish();
  EXPECT_EQ(out.str(),
            "Warning: trip.log:7: record cut short by the end of the log, not written\n"
            "Warning: trip.log:3: altitude is not an integer, point not written\n"
            "Warning: trip.log:9: latitude or longitude is not a decimal number in range, point "
            "written as it stands\n"
            "Warning: trip.log:11: labels hold no valid date and time, point left out of the "
            "track\n"
            "Warning: trip.log:12: time earlier than one before it in its path, point kept\n"
            "Warning: trip.log:10: no point of the path has a valid time, path written without "
            "times\n");
}

TEST(WarningReporterTest, CountsWarningsPassedOnWithoutLines) {
  std::ostringstream out;
  WarningReporter warnings(out, "trip.log");
  for (std::uint64_t line = 1; line <= 10; ++line) warnings.warn({line, WarningKind::CutShort});
  warnings.warnMore(5);
  warnings.finish();
  EXPECT_TRUE(
      out.str().ends_with(":10: record cut short by the end of the log, not written\n"
                          "Warning: trip.log: 5 more warnings not shown\n"));
}

// The note on times without a zone names no line and is shown however many
// warnings came before it, without counting among them.
TEST(WarningReporterTest, ShowsTheNoteOnTimesWithoutAZoneAlways) {
  std::ostringstream out;
  WarningReporter warnings(out, "trip.log");
  for (std::uint64_t line = 1; line <= 12; ++line) warnings.warn({line, WarningKind::NoValidTime});
  warnings.warnTimesTakenAsUtc();
  warnings.finish();
  EXPECT_TRUE(out.str().ends_with(
      "Warning: trip.log: times without a zone taken as UTC; --utc-offset=+hh:mm gives their "
      "offset\n"
      "Warning: trip.log: 2 more warnings not shown\n"));
}

}  // namespace
}  // namespace orvatrace
