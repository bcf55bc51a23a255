#ifndef ORVATRACE_FRONTEND_WARNING_REPORTER_H_
#define ORVATRACE_FRONTEND_WARNING_REPORTER_H_

#include <cstdint>
#include <ostream>
#include <string_view>

#include "convert/warning_sink.h"

namespace orvatrace {

// Shows the conversion's warnings as "Warning: <log>:<line>: <problem>", one
// line each. After the first kShown, it only counts them and says how many
// at finish().
class WarningReporter : public WarningSink {
 public:
  static constexpr std::uint64_t kShown = WarningSink::kWithLines;

  // Borrows `out` and the texts of `logName` and of `zoneName`, the time
  // zone that the labels without a zone are read by, if any.
  WarningReporter(std::ostream& out, std::string_view logName, std::string_view zoneName = {})
      : out_(out), logName_(logName), zoneName_(zoneName) {}
  void warn(const Warning& warning) override;
  void warnMore(std::uint64_t count) override { count_ += count; }
  // "Warning: <log>: <problem>", at once.
  void warnTimesTakenAsUtc() override;
  // Says how many warnings were not shown, if any.
  void finish();

 private:
  std::ostream& out_;
  std::string_view logName_;
  std::string_view zoneName_;
  std::uint64_t count_ = 0;  // warnings so far, shown or not
};

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_WARNING_REPORTER_H_
