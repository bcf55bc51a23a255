#include "frontend/warning_reporter.h"

#include "frontend/console_texts.h"

namespace orvatrace {
namespace {

std::string_view problemText(WarningKind kind) {
  switch (kind) {
    case WarningKind::CutShort:
      return texts::kCutShortWarning;
    case WarningKind::BadAltitude:
      return texts::kBadAltitudeWarning;
    case WarningKind::UnreadableCoordinates:
      return texts::kUnreadableCoordinatesWarning;
    case WarningKind::NoValidTime:
      return texts::kNoValidTimeWarning;
    case WarningKind::TimeNotUsed:
      return texts::kTimeNotUsedWarning;
    case WarningKind::TimeBackward:
      return texts::kTimeBackwardWarning;
    case WarningKind::PathWithoutTime:
      return texts::kPathWithoutTimeWarning;
    case WarningKind::TimeSkipped:
      return texts::kTimeSkippedWarning;
    case WarningKind::SkippedTimeNotUsed:
      return texts::kSkippedTimeNotUsedWarning;
  }
  return {};
}

}  // namespace

void WarningReporter::warn(const Warning& warning) {
  if (++count_ > kShown) return;
  out_ << "Warning: " << logName_ << ':' << warning.line << ": ";
  if (warning.kind == WarningKind::TimeSkipped || warning.kind == WarningKind::SkippedTimeNotUsed) {
    out_ << "local time that " << zoneName_;
  }
  out_ << problemText(warning.kind) << '\n';
}

void WarningReporter::warnTimesTakenAsUtc() {
  out_ << "Warning: " << logName_ << ": " << texts::kTimesTakenAsUtcWarning << '\n';
}

void WarningReporter::finish() {
  if (count_ > kShown) {
    out_ << "Warning: " << logName_ << ": " << (count_ - kShown) << " more warnings not shown\n";
  }
}

}  // namespace orvatrace
