#ifndef ORVATRACE_PLATFORM_REPLACEMENT_FILE_H_
#define ORVATRACE_PLATFORM_REPLACEMENT_FILE_H_

#include <filesystem>
#include <system_error>

#include "platform/file_primitives.h"
#include "platform/files.h"

namespace orvatrace::platform {

// A file written once, from its start, that takes the place of the file of
// its name only when it is complete, in one step: until keep() succeeds the
// old file, if any, stays as it was. The new file is made in the old one's
// folder (that of the file a symbolic link leads to, so the link stays),
// without a name where the system can, else under a temporary name that is
// removed on SIGINT, SIGTERM and SIGHUP (Windows: Ctrl-C and the console's
// closing). It takes over the old file's owner, where the system lets it,
// and its permission bits.
//
// Devices, FIFOs, sockets and the like are written as they are (also by a
// name that the system alone can follow, such as /dev/fd/N), and so is a
// file whose folder has no room for a new one beside it.
//
// Used from one thread; neither copied nor moved.
class ReplacementFile {
 public:
  // How the new file gets to where it belongs.
  enum class Way {
    Direct,     // written in place: not a regular file, or no room for a new one beside it
    Unnamed,    // a new file without a name, linked into place once complete
    Temporary,  // a new file under a temporary name, renamed into place once complete
  };

  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Discards the new file unless it was kept.
  ~ReplacementFile();

  // Opens `path` to be written. Call once, this or openDirect().
  std::error_code open(const std::filesystem::path& path);
  // Writes to `file`, such as standard output's own descriptor, in place.
  void openDirect(FileDescriptor file);

  // Where to write, once open() has succeeded, until keep() or discard().
  int descriptor() const { return file_.get(); }
  Way way() const { return way_; }

  // Closes the new file and puts it in place of the old one. After a
  // failure nothing of the new file is left.
  std::error_code keep();
  // Closes the new file and removes what there is of it, unless it was
  // written directly; the old file stays as it was. Does nothing after
  // keep() or a first discard().
  void discard() noexcept;

 private:
  template <typename Make>
  std::error_code underTemporaryName(Make make);

  Folder folder_;                    // the folder of the file replaced
  std::filesystem::path name_;       // the file replaced, in folder_
  std::filesystem::path temporary_;  // Temporary only: the new file's name in folder_
  FileDescriptor file_;
  Way way_ = Way::Direct;
  bool done_ = false;
};

}  // namespace orvatrace::platform

#endif  // ORVATRACE_PLATFORM_REPLACEMENT_FILE_H_
