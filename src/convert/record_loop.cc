/*
 * Passes kept warnings on with their lines shifted by linesBefore while the shared allowance
 * lasts, and folds the rest into one count.
 */
#include "convert/record_loop.h"

namespace orvatrace {

void WarningList::passOn(WarningSink& sink, std::uint64_t linesBefore,
                         std::uint64_t& passed) const {
  std::uint64_t more = unkept_;
  for (const Warning& warning : kept_) {
    if (passed < WarningSink::kWithLines) {
      ++passed;
      sink.warn({linesBefore + warning.line, warning.kind});
    } else {
      ++more;
    }
  }
  if (more > 0) sink.warnMore(more);
}

}  // namespace orvatrace
