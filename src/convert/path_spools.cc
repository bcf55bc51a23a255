/*
 * Lends spools to threads by a flag for each, under one mutex: swap() waits for a free spool and
 * takes it, release() returns it, and stop() ends all waits.
 */
#include "convert/path_spools.h"

namespace orvatrace {

PathSpools::PathSpools(std::span<const PathSpool> spools)
    : spools_(spools), free_(spools.size(), true) {
  // Spool 0 starts out taken, so at least one spool is required.
  free_[0] = false;
}

bool PathSpools::swap(std::size_t& current) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto firstFree = [&] { return std::find(free_.begin(), free_.end(), true); };
  released_.wait(lock, [&] { return stopped_ || firstFree() != free_.end(); });
  if (stopped_) return false;
  // The spool held before stays taken until release().
  current = static_cast<std::size_t>(firstFree() - free_.begin());
  free_[current] = false;
  return true;
}

void PathSpools::release(std::size_t index) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_[index] = true;
  }
  released_.notify_all();
}

void PathSpools::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  released_.notify_all();
}

}  // namespace orvatrace
