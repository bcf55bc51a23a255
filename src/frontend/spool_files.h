#ifndef ORVATRACE_FRONTEND_SPOOL_FILES_H_
#define ORVATRACE_FRONTEND_SPOOL_FILES_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <streambuf>
#include <system_error>

#include "convert/timed_paths.h"

namespace orvatrace {

// A spool that keeps its first `capacity` bytes in memory and the rest in a
// file: most paths fit in memory, and only a longer one costs writing and
// reading back. Read and written as a file is, without a buffer of its own
// (the writers of the spool write large blocks).
class FrontedSpool : public std::streambuf {
 public:
  FrontedSpool(std::size_t capacity, std::streambuf& file)
      : memory_(new char[capacity]), capacity_(capacity), file_(file) {}

 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int_type overflow(int_type c) override;
  std::streamsize xsgetn(char* bytes, std::streamsize count) override;
  pos_type seekpos(pos_type position, std::ios::openmode which) override;
  pos_type seekoff(off_type offset, std::ios::seekdir direction, std::ios::openmode which) override;

 private:
  std::unique_ptr<char[]> memory_;
  std::size_t capacity_;
  std::streambuf& file_;
  std::uint64_t writeAt_ = 0;
  std::uint64_t readAt_ = 0;
};

// The two files of a timed document's spool (see PathSpool), new files of
// random names in the system's folder for temporary files, each behind some
// memory (FrontedSpool). They are gone once the object is: on Linux as soon
// as they are open, so that nothing is left behind whatever ends the
// program.
class SpoolFiles {
 public:
  SpoolFiles() = default;
  SpoolFiles(const SpoolFiles&) = delete;
  SpoolFiles& operator=(const SpoolFiles&) = delete;
  ~SpoolFiles();

  // Makes both files. Returns false when one cannot be made: failedPath()
  // names it and error() tells why.
  bool create();

  // Valid once create() has succeeded.
  PathSpool spool() { return {whensStream_.get(), coordsStream_.get()}; }
  const std::filesystem::path& failedPath() const { return failedPath_; }
  const std::error_code& error() const { return error_; }
  // The folder the files are in, for a message about a failed write.
  const std::filesystem::path& folder() const { return folder_; }

 private:
  bool open(std::fstream& file, std::filesystem::path& path, const char* suffix);

  std::filesystem::path folder_;
  std::fstream whens_;
  std::fstream coords_;
  std::filesystem::path whensPath_;  // while the file is to be removed
  std::filesystem::path coordsPath_;
  std::filesystem::path failedPath_;
  std::error_code error_;
  std::unique_ptr<FrontedSpool> whensSpool_;
  std::unique_ptr<FrontedSpool> coordsSpool_;
  std::unique_ptr<std::iostream> whensStream_;
  std::unique_ptr<std::iostream> coordsStream_;
};

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_SPOOL_FILES_H_
