#ifndef ORVATRACE_PLATFORM_FILE_PRIMITIVES_H_
#define ORVATRACE_PLATFORM_FILE_PRIMITIVES_H_

#include <filesystem>
#include <system_error>

#include "platform/files.h"

// The steps of a system that ReplacementFile is made of, one implementation
// per system (file_primitives_posix.cc, file_primitives_windows.cc). Each returns the system's
// error; none keeps any state but the name removed on an interruption and
// whether interruptions are held.
namespace orvatrace::platform {

// A folder, held so that the files in it are named by their names alone:
// on POSIX systems an open descriptor of it, so that only the length of a
// file's own name counts, never that of its path.
class Folder {
 public:
  std::error_code open(const std::filesystem::path& path);
  const std::filesystem::path& path() const { return path_; }
  int descriptor() const { return descriptor_.get(); }

 private:
  std::filesystem::path path_;
  FileDescriptor descriptor_;
};

// Opens `path` to be written as it is, setting `opened`, when the system
// takes the name to a pipe, a socket, a terminal or another device, also
// through a link that names no file (/proc/self/fd/N, /dev/fd/N,
// /dev/stdout, a process substitution's name): such a name is followed by
// the system, never as a path. Leaves a regular file, a folder and a name
// of nothing to the steps below.
std::error_code openDevice(const std::filesystem::path& path, FileDescriptor& file, bool& opened);

// The file that `path` names once its symbolic links are followed, so that
// replacing it keeps the links.
std::error_code followLinks(const std::filesystem::path& path, std::filesystem::path& target);

// What openExisting found.
enum class ExistingFile {
  Absent,   // no file of that name
  Regular,  // a file that a new one can replace
  Other,    // a device, a FIFO or the like, written as it is
};

// Opens the file `name` in `folder` to be written, without truncating it.
// No file of that name is no error.
std::error_code openExisting(const Folder& folder, const std::filesystem::path& name,
                             FileDescriptor& file, ExistingFile& found);

// Makes a new file without a name in `folder`, to be linked by linkUnnamed.
// False where the system cannot.
bool createUnnamed(const Folder& folder, FileDescriptor& file);
// Gives `file`, made by createUnnamed, the name `name` in `folder`; fails
// with EEXIST when the name is taken.
std::error_code linkUnnamed(const FileDescriptor& file, const Folder& folder,
                            const std::filesystem::path& name);
// Who may read a new file.
enum class Readers {
  Usual,      // as the user's files are
  OwnerOnly,  // its owner alone: it waits in a folder that others share
};
// Makes the new file `name` in `folder`, to be written and read back; fails
// with EEXIST when there is one.
std::error_code createExclusive(const Folder& folder, const std::filesystem::path& name,
                                Readers readers, FileDescriptor& file);
// Renames `from` to `to` in `folder`, replacing `to` in one step.
std::error_code renameOver(const Folder& folder, const std::filesystem::path& from,
                           const std::filesystem::path& to);
void removeFile(const Folder& folder, const std::filesystem::path& name) noexcept;

// Locks `file`, a new temporary file, against removeUnlessHeld by any other
// process, on this machine (in any PID namespace) or another, and sets
// `lock` to a descriptor of its own of the file, which holds the lock until
// it is closed, whatever becomes of `file`: the lock lasts past the close
// that tells whether the file's last writes failed, until the file has
// taken its place or gone. Fails with EWOULDBLOCK when another process
// holds the file (a clean-up about to remove it). On POSIX systems a lock
// of the open file (flock); where the file system takes none, the file is
// not locked, and no clean-up there removes anything either. On Windows a
// file that is open is not removed, and `lock` only keeps it open.
std::error_code lockFile(const FileDescriptor& file, FileDescriptor& lock);
// Whether `name` in `folder` is still the name of `file`, not removed (or
// replaced) by another process before `file` was locked.
bool namesFile(const Folder& folder, const std::filesystem::path& name, const FileDescriptor& file);
// Removes the file `name` in `folder`, a temporary file left by another
// run, unless a process holds it: on POSIX systems only a regular file whose
// lock (lockFile) it can take, and where the file system takes no lock,
// nothing; on Windows only a file that no process has open.
void removeUnlessHeld(const Folder& folder, const std::filesystem::path& name) noexcept;

// Whether a new file may be renamed over `old` in `folder`: not where a
// sticky folder keeps another user's file from all but its owner.
bool canReplace(const Folder& folder, const FileDescriptor& old);
// The system's folder for temporary files: TMPDIR, else /tmp (Windows: the
// one GetTempPathW names).
std::error_code systemTemporaryFolder(std::filesystem::path& folder);

// Gives `file` the owner (where the system lets it) and the permission bits
// of `old`, where the system has them.
void takeOverAttributes(const FileDescriptor& old, const FileDescriptor& file);
// Empties `file`.
std::error_code truncateFile(const FileDescriptor& file);
// Moves the position of `file` back to its start.
std::error_code rewindFile(const FileDescriptor& file);

// Makes SIGINT, SIGTERM and SIGHUP (Windows: Ctrl-C and the console's
// closing) remove the file `name` in `folder` before they end the process,
// until keepOnInterrupt(). Set before the file is made and cleared once it
// has gone or taken its place, so at worst a name that is not there is
// removed. False, removing nothing, when the name does not fit.
bool removeOnInterrupt(const Folder& folder, const std::filesystem::path& name);
void keepOnInterrupt() noexcept;
// Holds SIGINT, SIGTERM and SIGHUP (Windows: Ctrl-C and the console's
// closing) until releaseInterrupts(), from the same thread: they take
// effect then, as they would have at once, so that nothing in between is
// cut short by them. On POSIX systems they are blocked in the calling
// thread, which must be the program's only one.
void holdInterrupts() noexcept;
void releaseInterrupts() noexcept;

// The id of this process, which makes temporary names its own.
unsigned long processId();
// Whether the process `id` is running (or may be: one the system does not
// say of is taken to run).
bool processRunning(unsigned long id);

}  // namespace orvatrace::platform

#endif  // ORVATRACE_PLATFORM_FILE_PRIMITIVES_H_
