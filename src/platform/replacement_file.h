#ifndef ORVATRACE_PLATFORM_REPLACEMENT_FILE_H_
#define ORVATRACE_PLATFORM_REPLACEMENT_FILE_H_

#include <filesystem>
#include <system_error>

#include "platform/file_primitives.h"
#include "platform/files.h"

namespace orvatrace::platform {

// A file written once, from its start, that takes the place of the file of
// its name only when it is complete: until keep() succeeds the old file, if
// any, stays as it was, and it is never cut short before the new one is
// complete. The new file is made in the old one's folder (that of the file a
// symbolic link leads to, so the link stays), without a name where the
// system can, else under the temporary name ".<name>.<process id>.<try>.tmp";
// it takes over the old file's owner, where the system lets it, and its
// permission bits, and is renamed over the old file in one step.
//
// Where the folder takes no new file (refusesNewFiles), or a sticky folder
// forbids replacing another user's file, but the old file can be written,
// the new file is made under such a name in the system's temporary folder
// and copied over the old one once complete. A temporary name is removed on
// SIGINT, SIGTERM and SIGHUP (Windows: Ctrl-C and the console's closing),
// but for the copy: from its start until the ReplacementFile goes, these
// are held and take effect only then, so that the old file is never cut
// short by them and a failed copy can be told of, naming the new file kept.
//
// A file under a temporary name is locked (lockFile) from before it has the
// name until it has taken its place or gone. One of this form left in the
// folder (by a run ended between naming and renaming, or where no file can
// be made without a name) is removed by open() only when the process of its
// name does not run here and no process, of any PID namespace or machine,
// holds its lock; where the file system takes no lock, none is removed.
//
// Devices, FIFOs, sockets and the like are written as they are (also by a
// name that the system alone can follow, such as /dev/fd/N).
//
// Used from one thread; neither copied nor moved.
class ReplacementFile {
 public:
  // How the new file gets to where it belongs.
  enum class Way {
    Direct,     // written in place: not a regular file
    Unnamed,    // a new file without a name, linked into place once complete
    Temporary,  // a new file under a temporary name, renamed into place once complete
    Copied,     // a new file in the system's temporary folder, copied over the old once complete
  };

  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Discards the new file unless it was kept, and lets the signals held
  // since a copy take effect.
  ~ReplacementFile();

  // Opens `path` to be written. Call once, this or openDirect(). After a
  // failure nothing is left of the new file and the old one is as it was.
  std::error_code open(const std::filesystem::path& path);
  // Writes to `file`, such as standard output's own descriptor, in place.
  void openDirect(FileDescriptor file);

  // Where to write, once open() has succeeded, until keep() or discard().
  int descriptor() const { return file_.get(); }
  Way way() const { return way_; }

  // Closes the new file and puts it in place of the old one. After a failure
  // nothing of the new file is left, but where it was to be copied over the
  // old one: the complete new file then stays at keptAs(). A copy holds the
  // signals in the calling thread, so the program's other threads must have
  // ended.
  std::error_code keep();
  // Where the new file stays after a failed copy over the old one; empty
  // otherwise.
  const std::filesystem::path& keptAs() const { return keptAs_; }
  // The system's temporary folder, when the new file is made there to be
  // copied over the old one (Way::Copied), or was to be when open() failed;
  // empty otherwise.
  const std::filesystem::path& fallbackFolder() const { return fallbackFolder_; }

  // Closes the new file and removes what there is of it, unless it was
  // written directly; the old file stays as it was. Does nothing after
  // keep() or a first discard().
  void discard() noexcept;

 private:
  std::error_code create(const std::filesystem::path& path);
  std::error_code createBeside();
  std::error_code createInTemporaryFolder();
  std::error_code copyOverOld();
  // keep()'s work for the way the new file was made, but for the lock.
  std::error_code putInPlace();
  void removeLeftTemporaries();
  template <typename Make>
  std::error_code underTemporaryName(const Folder& folder, Make make);
  std::error_code createNamed(const Folder& folder, const std::filesystem::path& name,
                              Readers readers);
  const Folder& temporaryFolder() const { return way_ == Way::Copied ? systemFolder_ : folder_; }

  Folder folder_;                    // the folder of the file replaced
  std::filesystem::path name_;       // the file replaced, in folder_
  Folder systemFolder_;              // Copied only: the system's temporary folder
  std::filesystem::path temporary_;  // Temporary and Copied: the new file's name
  FileDescriptor file_;              // the new file
  FileDescriptor lock_;              // the new file once more, holding its lock
  FileDescriptor old_;               // Copied only: the file replaced
  std::filesystem::path keptAs_;
  std::filesystem::path fallbackFolder_;
  Way way_ = Way::Direct;
  bool done_ = false;
  bool interruptsHeld_ = false;
};

}  // namespace orvatrace::platform

#endif  // ORVATRACE_PLATFORM_REPLACEMENT_FILE_H_
