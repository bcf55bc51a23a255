#include "frontend/spool_files.h"

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>

namespace orvatrace {

namespace fs = std::filesystem;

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
  return open(whens_, whensPath_, ".whens") && open(coords_, coordsPath_, ".coords");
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
