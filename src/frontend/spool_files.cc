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

std::size_t whensInMemory(std::size_t count) { return kMemory / count * 3 / 8; }
std::size_t coordsInMemory(std::size_t count) { return kMemory / count * 5 / 8; }

}  // namespace

void SpoolPlace::fail(Step step, const fs::path& in, const std::error_code& reason) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (failed) return;
  failed = true;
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

std::streamsize FrontedSpool::xsputn(const char* bytes, std::streamsize count) {
  const auto size = static_cast<std::uint64_t>(count);
  std::uint64_t done = 0;
  if (writeAt_ < capacity_) {
    done = std::min<std::uint64_t>(size, capacity_ - writeAt_);
    std::memcpy(memory_.get() + writeAt_, bytes, static_cast<std::size_t>(done));
  }
  if (done < size) {
    if (!file_.isOpen() && !createFile()) return static_cast<std::streamsize>(done);
    if (const std::error_code error =
            platform::writeAt(file_.get(), bytes + done, static_cast<std::size_t>(size - done),
                              writeAt_ + done - capacity_)) {
      place_.fail(SpoolPlace::Step::Write, folder_, error);
      writeAt_ += done;
      return static_cast<std::streamsize>(done);
    }
    done = size;
  }
  writeAt_ += done;
  return count;
}

std::string_view FrontedSpool::lend(std::uint64_t from, std::uint64_t to) const {
  if (from >= capacity_) return {};
  const std::uint64_t end = std::min<std::uint64_t>(to, capacity_);
  return {memory_.get() + from, static_cast<std::size_t>(end - from)};
}

FrontedSpool::int_type FrontedSpool::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize FrontedSpool::xsgetn(char* bytes, std::streamsize count) {
  const auto size = static_cast<std::uint64_t>(count);
  std::uint64_t done = 0;
  if (readAt_ < capacity_) {
    done = std::min<std::uint64_t>(size, capacity_ - readAt_);
    std::memcpy(bytes, memory_.get() + readAt_, static_cast<std::size_t>(done));
  }
  if (done < size && file_.isOpen()) {
    std::error_code error;
    done += platform::readAt(file_.get(), bytes + done, static_cast<std::size_t>(size - done),
                             readAt_ + done - capacity_, error);
    if (error) place_.fail(SpoolPlace::Step::Write, folder_, error);
  }
  readAt_ += done;
  return static_cast<std::streamsize>(done);
}

FrontedSpool::pos_type FrontedSpool::seekpos(pos_type position, std::ios::openmode which) {
  const auto at = static_cast<std::uint64_t>(static_cast<off_type>(position));
  if (which & std::ios::out) writeAt_ = at;
  if (which & std::ios::in) readAt_ = at;
  return position;
}

FrontedSpool::pos_type FrontedSpool::seekoff(off_type offset, std::ios::seekdir direction,
                                             std::ios::openmode which) {
  if (direction != std::ios::beg) return pos_type(off_type(-1));
  return seekpos(pos_type(offset), which);
}

SpoolFiles::Files::Files(SpoolPlace& place, std::size_t count)
    : whens(whensInMemory(count), place),
      coords(coordsInMemory(count), place),
      whensStream(&whens),
      coordsStream(&coords) {}

SpoolFiles::SpoolFiles(fs::path folder, std::size_t count) {
  place_.folder = std::move(folder);
  for (std::size_t i = 0; i < count; ++i) {
    files_.push_back(std::make_unique<Files>(place_, count));
    spools_.push_back({&files_.back()->whensStream, &files_.back()->coordsStream});
  }
}

}  // namespace orvatrace
