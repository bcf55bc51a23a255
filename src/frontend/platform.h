#ifndef ORVATRACE_FRONTEND_PLATFORM_H_
#define ORVATRACE_FRONTEND_PLATFORM_H_

#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

// The one place that knows which platform the program runs on.
namespace orvatrace::platform {

// The line end of text files. The document is written as binary, so the
// writer is given this to write.
#ifdef _WIN32
inline constexpr std::string_view kTextLineEnd = "\r\n";
#else
inline constexpr std::string_view kTextLineEnd = "\n";
#endif

// Makes the standard streams safe to use before any file is opened: a closed
// standard input, output or error is held by the null device, read-only, so
// that no file the program opens can take its place (input is then at its
// end, and writes fail as they did); and a console that goes away, or a
// file-size limit, makes writes fail rather than ending the process.
void prepareStandardStreams();

// Text and names. The rest of the program works in UTF-8 strings and the
// standard streams; Windows hands over and takes names and console text as
// UTF-16, which is turned into UTF-8 and back here. Elsewhere names and the
// terminal are bytes in the user's own encoding and pass unchanged.

// The command-line arguments after the program's name.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The path of the file that `name`, an argument, names.
std::filesystem::path filePath(std::string_view name);

// Whether `argument` asks for help in the platform's own way ("/?" on
// Windows), besides --help and -h.
bool isPlatformHelpOption(std::string_view argument);

// While it lives, the standard streams carry UTF-8 text. On Windows a
// console is read and written through its UTF-16 functions, whatever its
// code page, and Ctrl-Z (then Enter) ends the input where it is typed; a file
// or a pipe is read and written as bytes (standard input in binary mode, so
// that no byte ends it early), output with CR LF line ends as before.
// Elsewhere the streams stay as they are.
class Utf8Console {
 public:
  Utf8Console();
  ~Utf8Console();
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  struct Buffers;
  std::unique_ptr<Buffers> buffers_;
};

// The system's reason for the failed read of `buffer`, when it is the
// console as Utf8Console reads it; none for any other buffer.
std::error_code consoleReadError(const std::streambuf* buffer);

// When the console window is the program's alone, as when it was started
// from Explorer (the window then closes the moment the program ends), shows
// `prompt` on `out` and waits until the user presses Enter. Elsewhere, and
// when either standard stream is not the console, does nothing.
void holdOwnConsoleWindow(std::ostream& out, std::string_view prompt);

// ---------------------------------------------------------------------------
// Files: descriptors, the system's reasons, and the document that takes the
// place of the old one only once it is complete.

// What the system said, in its own words ("No such file or directory").
std::string reasonText(const std::error_code& error);

// A file descriptor (the C runtime's on Windows), closed when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  FileDescriptor(FileDescriptor&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      close();
      descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }

  int get() const { return descriptor_; }
  bool isOpen() const { return descriptor_ >= 0; }
  // Closes the file, if open; returns the system's error.
  std::error_code close();

 private:
  int descriptor_ = -1;
};

// Writes all `size` bytes, in as many calls as the system takes.
std::error_code writeAll(int descriptor, const char* bytes, std::size_t size);
// Reads what is there, up to `size` bytes: 0 at the end of the file or on an
// error, which is then set.
std::size_t readSome(int descriptor, char* bytes, std::size_t size, std::error_code& error);

// Opens a file to read. A folder is refused with EISDIR.
std::error_code openForReading(const std::filesystem::path& path, FileDescriptor& file);
// True when `descriptor` reads the very file (or pipe) that standard input
// reads: the answers and the log would then take each other's bytes.
bool isStandardInput(int descriptor);

// A document being written, and how it gets to where it belongs.
struct PendingDocument {
  enum class Way {
    Direct,     // written in place: not a regular file, or no room for a new one beside it
    Unnamed,    // a new file without a name, linked into place once complete
    Temporary,  // a new file under a temporary name, renamed into place once complete
  };
  FileDescriptor file;
  Way way = Way::Direct;
  std::filesystem::path target;     // the file to write or replace, symbolic links followed
  std::filesystem::path temporary;  // Temporary only
};

// Opens `path` to be written. An existing regular file is left as it is: a
// new file is made beside it (in the folder of the file that a symbolic link
// leads to), with its permission bits, to be put in its place by
// commitDocument. Anything else, and a file whose folder has no room for a
// new one, is written directly. A temporary name is removed on SIGINT,
// SIGTERM and SIGHUP (Windows: Ctrl-C and the console's closing).
std::error_code openDocument(const std::filesystem::path& path, PendingDocument& document);
// Closes the document and puts it in place of the old one, in one step.
// After a failure nothing of the new document is left.
std::error_code commitDocument(PendingDocument& document);
// Closes the document and removes what there is of it, unless it was written
// directly; the old document stays as it was.
void discardDocument(PendingDocument& document) noexcept;

}  // namespace orvatrace::platform

#endif  // ORVATRACE_FRONTEND_PLATFORM_H_
