/*
 * Stores spooled bytes in a fixed block of memory, passes a stream's writes to a spool, and shares
 * a set of spools between threads. A spool is taken by swap and stays taken until release, which
 * wakes the threads waiting in swap; stop ends their waiting for good.
 */
#include "convert/path_spools.h"

#include <cstring>

namespace orvatrace {

bool MemorySpool::append(std::string_view bytes) {
  // Compared with the room left, so that no sum can overflow; an append that does not fit stores
  // nothing.
  if (bytes.size() > capacity_ - size_) return false;
  std::memcpy(bytes_.get() + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  return true;
}

bool MemorySpool::read(std::uint64_t at, char* bytes, std::size_t count) {
  if (at > size_ || count > size_ - at) return false;
  std::memcpy(bytes, bytes_.get() + at, count);
  return true;
}

std::streamsize SpoolOutput::xsputn(const char* bytes, std::streamsize count) {
  // All or nothing: a count of 0 makes the stream fail.
  return spool_->append(std::string_view(bytes, static_cast<std::size_t>(count))) ? count : 0;
}

SpoolOutput::pos_type SpoolOutput::seekpos(pos_type position, std::ios::openmode which) {
  // Only the start: what is appended goes at the end.
  if (static_cast<off_type>(position) != 0 || !(which & std::ios::out)) {
    return pos_type(off_type(-1));
  }
  return spool_->clear() ? position : pos_type(off_type(-1));
}

PathSpools::PathSpools(std::span<const PathSpool> spools)
    : spools_(spools), free_(spools.size(), true) {
  free_[0] = false;
}

bool PathSpools::swap(std::size_t& current) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto firstFree = [&] { return std::find(free_.begin(), free_.end(), true); };
  released_.wait(lock, [&] { return stopped_ || firstFree() != free_.end(); });
  // Stopping wins even when a spool is free.
  if (stopped_) return false;
  current = static_cast<std::size_t>(firstFree() - free_.begin());
  // The spool that was current stays taken until release is called for it.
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
