#ifndef ORVATRACE_FRONTEND_SPOOL_FILES_H_
#define ORVATRACE_FRONTEND_SPOOL_FILES_H_

#include <filesystem>
#include <fstream>
#include <system_error>

#include "convert/timed_paths.h"

namespace orvatrace {

// The two files of a timed document's spool (see PathSpool), new files of
// random names in the system's folder for temporary files. They are gone
// once the object is: on Linux as soon as they are open, so that nothing is
// left behind whatever ends the program.
class SpoolFiles {
 public:
  SpoolFiles() = default;
  SpoolFiles(const SpoolFiles&) = delete;
  SpoolFiles& operator=(const SpoolFiles&) = delete;
  ~SpoolFiles();

  // Makes both files. Returns false when one cannot be made: failedPath()
  // names it and error() tells why.
  bool create();

  PathSpool spool() { return {&whens_, &coords_}; }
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
};

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_SPOOL_FILES_H_
