#ifndef ORVATRACE_FRONTEND_SPOOL_FILES_H_
#define ORVATRACE_FRONTEND_SPOOL_FILES_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "convert/path_spools.h"
#include "platform/files.h"

namespace orvatrace {

// Where a spool's files go, and the first thing that went wrong with them:
// failed by any thread, read once the conversion is over.
struct SpoolPlace {
  // Where a failure happened, for the message that names it.
  enum class Step { Create, Write };

  // Tried first (the document's folder); empty for none. The system's
  // folder for temporary files is tried where it takes no new file
  // (platform::refusesNewFiles), and for no other failure.
  std::filesystem::path folder;

  // Whether a spool has failed: every failure has the system's reason.
  bool failed() const { return static_cast<bool>(error); }
  Step failedStep = Step::Create;
  std::filesystem::path failedFolder;
  std::error_code error;

  void fail(Step step, const std::filesystem::path& in, const std::error_code& reason);

 private:
  std::mutex mutex_;
};

// A spool that keeps its first `capacity` bytes in memory and the rest in a
// file of its own (platform::createScratchFile), made on the first byte
// beyond memory: most paths fit in memory and never touch the disk, and only
// a longer one costs writing and reading back. Written and read as a file
// is, without a buffer of its own (the writers of the spool append large
// blocks). A failure is kept in `place`, and the append or read fails.
// Threads: as Spool.
class FrontedSpool final : public Spool {
 public:
  FrontedSpool(std::size_t capacity, SpoolPlace& place)
      : memory_(new char[capacity]), capacity_(capacity), place_(place) {}

  bool append(std::string_view bytes) override;
  bool clear() override {
    size_ = 0;
    return true;
  }
  std::string_view lend(std::uint64_t from, std::uint64_t to) const override;
  bool read(std::uint64_t at, char* bytes, std::size_t count) override;

 private:
  // Makes the file, in the place's folder or else the system's.
  bool createFile();

  std::unique_ptr<char[]> memory_;
  std::size_t capacity_;
  SpoolPlace& place_;
  platform::FileDescriptor file_;
  std::filesystem::path folder_;  // of file_, once made
  std::uint64_t size_ = 0;        // appended since the spool was cleared
};

// The spools of a timed document (see PathSpools): each two files, behind
// some memory (FrontedSpool). Nothing of them is left once they are closed,
// however the program ends (see platform::createScratchFile).
class SpoolFiles {
 public:
  // `count` spools, at least one, sharing some megabytes of memory, whose
  // files go in `folder` (the document's), or in the system's folder for
  // temporary files where that takes no new file or `folder` is empty.
  SpoolFiles(std::filesystem::path folder, std::size_t count);
  SpoolFiles(const SpoolFiles&) = delete;
  SpoolFiles& operator=(const SpoolFiles&) = delete;

  std::span<const PathSpool> spools() const { return spools_; }
  // Once a spool has failed: what failed, where, and why.
  const SpoolPlace& place() const { return place_; }

 private:
  struct Files {
    Files(SpoolPlace& place, std::size_t count);
    FrontedSpool whens;
    FrontedSpool coords;
  };

  SpoolPlace place_;
  std::vector<std::unique_ptr<Files>> files_;
  std::vector<PathSpool> spools_;
};

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_SPOOL_FILES_H_
