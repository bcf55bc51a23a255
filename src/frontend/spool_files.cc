#include "frontend/spool_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace orvatrace {

namespace fs = std::filesystem;

namespace {

// The memory in front of each file: the whens and the coordinates of a path
// of some 25,000 points.
constexpr std::size_t kWhensInMemory = std::size_t{1} << 20;
constexpr std::size_t kCoordsInMemory = std::size_t{3} << 19;

}  // namespace

std::streamsize FrontedSpool::xsputn(const char* bytes, std::streamsize count) {
  auto left = static_cast<std::uint64_t>(count);
  if (writeAt_ < capacity_) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, capacity_ - writeAt_));
    std::memcpy(memory_.get() + writeAt_, bytes, size);
    writeAt_ += size;
    bytes += size;
    left -= size;
  }
  if (left > 0) {
    const auto at = static_cast<off_type>(writeAt_ - capacity_);
    if (file_.pubseekpos(at, std::ios::out) != pos_type(at)) {
      return count - static_cast<std::streamsize>(left);
    }
    const std::streamsize written = file_.sputn(bytes, static_cast<std::streamsize>(left));
    writeAt_ += static_cast<std::uint64_t>(written);
    left -= static_cast<std::uint64_t>(written);
  }
  return count - static_cast<std::streamsize>(left);
}

FrontedSpool::int_type FrontedSpool::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize FrontedSpool::xsgetn(char* bytes, std::streamsize count) {
  auto left = static_cast<std::uint64_t>(count);
  if (readAt_ < capacity_) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, capacity_ - readAt_));
    std::memcpy(bytes, memory_.get() + readAt_, size);
    readAt_ += size;
    bytes += size;
    left -= size;
  }
  if (left > 0) {
    const auto at = static_cast<off_type>(readAt_ - capacity_);
    if (file_.pubseekpos(at, std::ios::in) != pos_type(at)) {
      return count - static_cast<std::streamsize>(left);
    }
    const std::streamsize read = file_.sgetn(bytes, static_cast<std::streamsize>(left));
    readAt_ += static_cast<std::uint64_t>(read);
    left -= static_cast<std::uint64_t>(read);
  }
  return count - static_cast<std::streamsize>(left);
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

SpoolFiles::~SpoolFiles() {
  whens_.close();
  coords_.close();
  std::error_code ignored;
  if (!whensPath_.empty()) fs::remove(whensPath_, ignored);
  if (!coordsPath_.empty()) fs::remove(coordsPath_, ignored);
}

bool SpoolFiles::create() {
  folder_ = fs::temp_directory_path(error_);
  if (error_) {
    failedPath_ = "the folder for temporary files";
    return false;
  }
  if (!open(whens_, whensPath_, ".whens") || !open(coords_, coordsPath_, ".coords")) return false;
  whensSpool_ = std::make_unique<FrontedSpool>(kWhensInMemory, *whens_.rdbuf());
  coordsSpool_ = std::make_unique<FrontedSpool>(kCoordsInMemory, *coords_.rdbuf());
  whensStream_ = std::make_unique<std::iostream>(whensSpool_.get());
  coordsStream_ = std::make_unique<std::iostream>(coordsSpool_.get());
  return true;
}

bool SpoolFiles::open(std::fstream& file, fs::path& path, const char* suffix) {
  std::random_device random;
  const std::uint64_t number = (std::uint64_t{random()} << 32) ^ random();
  path = folder_ / ("orvatrace-" + std::to_string(number) + suffix);
  // A name of another file, however unlikely, is not taken over.
  if (fs::exists(path, error_) || error_) {
    if (!error_) error_ = std::make_error_code(std::errc::file_exists);
    failedPath_ = path;
    path.clear();
    return false;
  }
  errno = 0;
  file.open(path, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file.is_open()) {
    error_ = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    failedPath_ = path;
    path.clear();
    return false;
  }
#ifndef _WIN32
  // An open file stays until it is closed; its name goes at once.
  fs::remove(path, error_);
  error_.clear();
  path.clear();
#endif
  return true;
}

}  // namespace orvatrace
