#include "frontend/spool_files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/file_primitives.h"

namespace orvatrace {

namespace fs = std::filesystem;

namespace {

// The memory in front of the files of all spools, shared out equally: with
// three spools, each holds the whens and the coordinates of a path of some
// 15,000 points. A when takes some 3/8 of a point's bytes.
constexpr std::size_t kMemory = std::size_t{5} << 20;

// With three spools the share is 5242880 / 3 = 1747626 bytes: 655359 for whens, 1092266 for
// coordinates. `count` divides, so it must not be zero.
std::size_t whensInMemory(std::size_t count) { return kMemory / count * 3 / 8; }
std::size_t coordsInMemory(std::size_t count) { return kMemory / count * 5 / 8; }

}  // namespace

void SpoolPlace::fail(Step step, const fs::path& in, const std::error_code& reason) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (failed()) return;
  failedStep = step;
  failedFolder = in;
  error = reason;
}

bool FrontedSpool::createFile() {
  std::error_code error;
  if (!place_.folder.empty()) {
    folder_ = place_.folder;
    error = platform::createScratchFile(folder_, file_);
    if (!error) return true;
    // Any other failure (no room, no descriptor left) is told of for the
    // folder it happened in: the document needs room on that disk anyway,
    // and the system's folder is often in memory.
    if (!platform::refusesNewFiles(error)) {
      place_.fail(SpoolPlace::Step::Create, folder_, error);
      return false;
    }
  }
  error = platform::systemTemporaryFolder(folder_);
  if (!error) error = platform::createScratchFile(folder_, file_);
  if (!error) return true;
  place_.fail(SpoolPlace::Step::Create, folder_, error);
  return false;
}

bool FrontedSpool::append(std::string_view bytes) {
  std::size_t done = 0;
  if (size_ < capacity_) {
    done = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), capacity_ - size_));
    std::memcpy(memory_.get() + size_, bytes.data(), done);
  }
  if (done < bytes.size()) {
    if (!file_.isOpen() && !createFile()) return false;
    if (const std::error_code error = platform::writeAt(
            file_.get(), bytes.data() + done, bytes.size() - done, size_ + done - capacity_)) {
      place_.fail(SpoolPlace::Step::Write, folder_, error);
      return false;
    }
  }
  size_ += bytes.size();
  return true;
}

std::string_view FrontedSpool::lend(std::uint64_t from, std::uint64_t to) const {
  const std::uint64_t end = std::min<std::uint64_t>({to, size_, capacity_});
  if (from >= end) return {};
  return {memory_.get() + from, static_cast<std::size_t>(end - from)};
}

bool FrontedSpool::read(std::uint64_t at, char* bytes, std::size_t count) {
  if (at > size_ || count > size_ - at) return false;
  std::size_t done = 0;
  if (at < capacity_) {
    done = static_cast<std::size_t>(std::min<std::uint64_t>(count, capacity_ - at));
    std::memcpy(bytes, memory_.get() + at, done);
  }
  if (done == count) return true;
  std::error_code error;
  const std::size_t read =
      platform::readAt(file_.get(), bytes + done, count - done, at + done - capacity_, error);
  if (error) place_.fail(SpoolPlace::Step::Write, folder_, error);
  return done + read == count;
}

SpoolFiles::Files::Files(SpoolPlace& place, std::size_t count)
    : whens(whensInMemory(count), place), coords(coordsInMemory(count), place) {}

SpoolFiles::SpoolFiles(fs::path folder, std::size_t count) {
  place_.folder = std::move(folder);
  for (std::size_t i = 0; i < count; ++i) {
    files_.push_back(std::make_unique<Files>(place_, count));
    spools_.push_back({&files_.back()->whens, &files_.back()->coords});
  }
}

}  // namespace orvatrace
