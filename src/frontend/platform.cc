#include "frontend/platform.h"

namespace orvatrace::platform {
namespace {

// The start of the document's file name that its temporary name is made
// from: short enough that the dot before it and the process id, attempt and
// ".tmp" after it stay within the 255 units a file name may have. A UTF-8
// or UTF-16 character is kept whole or not at all.
std::filesystem::path::string_type temporaryStem(const std::filesystem::path& document) {
  constexpr std::size_t kKept = 200;
  const std::filesystem::path::string_type name = document.filename().native();
  if (name.size() <= kKept) return name;
  std::size_t size = kKept;
  const auto continues = [&](std::size_t i) {
    const auto unit = static_cast<unsigned>(name[i]);
    return sizeof name[i] == 1 ? (unit & 0xC0) == 0x80 : unit >= 0xDC00 && unit <= 0xDFFF;
  };
  while (size > 0 && continues(size)) --size;
  return name.substr(0, size);
}

}  // namespace
}  // namespace orvatrace::platform

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <streambuf>
#include <string>
#include <system_error>

#include "frontend/unicode.h"

// The C runtime's split of the UTF-16 command line, which it makes for
// programs that begin at wmain; its headers leave it out.
extern "C" {
struct WideStartupInfo {
  int newMode;
};
__declspec(dllimport) int __cdecl __wgetmainargs(int* count, wchar_t*** arguments,
                                                 wchar_t*** environment, int expandWildcards,
                                                 WideStartupInfo* startup);
}

namespace orvatrace::platform {

// The C runtime keeps descriptors 0 to 2 for the standard streams even when
// they are closed, and there are no signals for a closed pipe.
void prepareStandardStreams() {}

// ---- Text and names (Windows) ----------------------------------------------

namespace {

std::string toUtf8(std::wstring_view text) {
  return unicode::utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

std::wstring toWide(std::string_view text) {
  const std::u16string units = unicode::utf8ToUtf16(text);
  return std::wstring(units.begin(), units.end());
}

bool isConsole(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Console input as UTF-8, read as UTF-16 a line (or as much as fits) at a
// time. A failed read throws, which fails the stream that reads.
class Utf16ConsoleInput : public std::streambuf {
 public:
  explicit Utf16ConsoleInput(HANDLE console) : console_(console) {}

  const std::error_code& error() const { return error_; }

 protected:
  int_type underflow() override {
    text_.clear();
    while (text_.empty() && !ended_) {
      DWORD count = 0;
      char16_t units[kUnits];
      if (!ReadConsoleW(console_, units, kUnits, &count, nullptr)) {
        error_ = std::error_code(static_cast<int>(GetLastError()), std::system_category());
        throw std::system_error(error_);
      }
      // Nothing read (Ctrl-C, say) is the end as well.
      if (count == 0) ended_ = true;
      if (!unicode::decodeTypedText({units, count}, decoder_, text_)) ended_ = true;
    }
    if (ended_) decoder_.finish(text_);
    if (text_.empty()) return traits_type::eof();
    setg(text_.data(), text_.data(), text_.data() + text_.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  static constexpr DWORD kUnits = 4096;
  HANDLE console_;
  unicode::Utf16Decoder decoder_;
  std::string text_;
  bool ended_ = false;
  std::error_code error_;
};

// UTF-8 written to a console as UTF-16, each line feed after a carriage
// return as a text-mode stream writes it. A character whose bytes come in
// two writes waits for the rest.
class Utf16ConsoleOutput : public std::streambuf {
 public:
  explicit Utf16ConsoleOutput(HANDLE console) : console_(console) { setp(bytes_, bytes_ + kBytes); }

 protected:
  int_type overflow(int_type c) override {
    if (!writeOut()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  int sync() override { return writeOut() ? 0 : -1; }

 private:
  bool writeOut() {
    const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    // At most three bytes wait, so the buffer always has room after this.
    const std::size_t ready = unicode::completeUtf8Length(pending);
    std::wstring wide;
    for (const char16_t unit : unicode::utf8ToUtf16(pending.substr(0, ready))) {
      if (unit == u'\n') wide += L'\r';
      wide += static_cast<wchar_t>(unit);
    }
    bool written = true;
    for (std::size_t done = 0; done < wide.size();) {
      DWORD count = 0;
      if (!WriteConsoleW(console_, wide.data() + done, static_cast<DWORD>(wide.size() - done),
                         &count, nullptr) ||
          count == 0) {
        written = false;
        break;
      }
      done += count;
    }
    const std::string_view rest = pending.substr(ready);
    std::copy(rest.begin(), rest.end(), bytes_);
    setp(bytes_, bytes_ + kBytes);
    pbump(static_cast<int>(rest.size()));
    return written;
  }

  static constexpr std::size_t kBytes = 4096;
  HANDLE console_;
  char bytes_[kBytes];
};

}  // namespace

std::vector<std::string> commandLineArguments(int, char**) {
  // The C runtime's own split of the UTF-16 command line, by the rules it
  // splits the narrow one by.
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  WideStartupInfo startup{0};
  if (__wgetmainargs(&count, &wide, &environment, 0, &startup) < 0) throw std::bad_alloc();
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(toUtf8(wide[i]));
  return arguments;
}

std::filesystem::path filePath(std::string_view name) {
  return std::filesystem::path(toWide(name));
}

bool isPlatformHelpOption(std::string_view argument) { return argument == "/?"; }

struct Utf8Console::Buffers {
  std::unique_ptr<Utf16ConsoleInput> input;
  std::unique_ptr<Utf16ConsoleOutput> output;
  std::unique_ptr<Utf16ConsoleOutput> errors;
  std::streambuf* originalInput = nullptr;
  std::streambuf* originalOutput = nullptr;
  std::streambuf* originalErrors = nullptr;
};

Utf8Console::Utf8Console() : buffers_(std::make_unique<Buffers>()) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (isConsole(input)) {
    buffers_->input = std::make_unique<Utf16ConsoleInput>(input);
    buffers_->originalInput = std::cin.rdbuf(buffers_->input.get());
  } else {
    _setmode(_fileno(stdin), _O_BINARY);
  }
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (isConsole(output)) {
    buffers_->output = std::make_unique<Utf16ConsoleOutput>(output);
    buffers_->originalOutput = std::cout.rdbuf(buffers_->output.get());
  }
  const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  if (isConsole(errors)) {
    buffers_->errors = std::make_unique<Utf16ConsoleOutput>(errors);
    buffers_->originalErrors = std::cerr.rdbuf(buffers_->errors.get());
  }
}

Utf8Console::~Utf8Console() {
  if (buffers_->input) std::cin.rdbuf(buffers_->originalInput);
  if (buffers_->output) {
    std::cout.flush();
    std::cout.rdbuf(buffers_->originalOutput);
  }
  if (buffers_->errors) {
    std::cerr.flush();
    std::cerr.rdbuf(buffers_->originalErrors);
  }
}

std::error_code consoleReadError(const std::streambuf* buffer) {
  const auto* console = dynamic_cast<const Utf16ConsoleInput*>(buffer);
  return console != nullptr ? console->error() : std::error_code();
}

void holdOwnConsoleWindow(std::ostream& out, std::string_view prompt) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1 || !isConsole(input) ||
      !isConsole(GetStdHandle(STD_OUTPUT_HANDLE))) {
    return;
  }
  out << prompt << std::flush;
  // Straight from the console: the answers' stream may have ended.
  wchar_t unit;
  DWORD count;
  while (ReadConsoleW(input, &unit, 1, &count, nullptr) && count == 1 && unit != L'\n') {
  }
}

// ---- Files (Windows): the document replaced once complete, reasons ----------

namespace {

std::error_code lastErrno() { return {errno, std::generic_category()}; }

// The system's error codes that have a C counterpart become that, so that
// the reasons read as on every other platform.
std::error_code windowsError(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return {ENOENT, std::generic_category()};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return {EACCES, std::generic_category()};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return {ENOSPC, std::generic_category()};
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return {EEXIST, std::generic_category()};
    default:
      return {static_cast<int>(code), std::system_category()};
  }
}

std::error_code lastWindowsError() { return windowsError(GetLastError()); }

// The temporary document that the console's Ctrl-C and close events remove.
// The file is open for deletion, so deleting it while it is written only
// marks it; it goes when the process ends.
constexpr std::size_t kRemovalCapacity = 32768;
wchar_t removalName[kRemovalCapacity];
std::atomic<bool> removalSet{false};

BOOL WINAPI removeOnConsoleEvent(DWORD) {
  if (removalSet.exchange(false)) DeleteFileW(removalName);
  return FALSE;  // and on to the default handler, which ends the process
}

bool removeOnInterrupt(const std::filesystem::path& name) {
  static const bool handlerSet = SetConsoleCtrlHandler(removeOnConsoleEvent, TRUE) != 0;
  const std::wstring& text = name.native();
  if (!handlerSet || text.size() >= kRemovalCapacity) return false;
  removalSet = false;
  std::wmemcpy(removalName, text.c_str(), text.size() + 1);
  removalSet = true;
  return true;
}

void keepOnInterrupt() { removalSet = false; }

// A handle that the C runtime takes over; closed when that fails.
std::error_code adopt(HANDLE handle, FileDescriptor& file) {
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (descriptor < 0) {
    const std::error_code error = lastErrno();
    CloseHandle(handle);
    return error;
  }
  file = FileDescriptor(descriptor);
  return {};
}

std::error_code makeTemporary(PendingDocument& document) {
  std::filesystem::path folder = document.target.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path name = folder / (L"." + temporaryStem(document.target) + L"." +
                                           std::to_wstring(GetCurrentProcessId()) + L"." +
                                           std::to_wstring(attempt) + L".tmp");
    if (!removeOnInterrupt(name)) return {ENAMETOOLONG, std::generic_category()};
    const HANDLE handle =
        CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = lastWindowsError();
      keepOnInterrupt();
      if (error == std::errc::file_exists) continue;
      return error;
    }
    if ((error = adopt(handle, document.file))) {
      DeleteFileW(name.c_str());
      keepOnInterrupt();
      return error;
    }
    document.way = PendingDocument::Way::Temporary;
    document.temporary = std::move(name);
    return {};
  }
  return error;
}

}  // namespace

std::string reasonText(const std::error_code& error) {
  if (error.category() != std::system_category()) return error.message();
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = toUtf8(std::wstring_view(text, length));
  LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason.empty() ? "error " + std::to_string(error.value()) : reason;
}

std::error_code FileDescriptor::close() {
  if (descriptor_ < 0) return {};
  const int result = _close(std::exchange(descriptor_, -1));
  return result == 0 ? std::error_code() : lastErrno();
}

std::error_code writeAll(int descriptor, const char* bytes, std::size_t size) {
  while (size > 0) {
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    const int written = _write(descriptor, bytes, chunk);
    if (written <= 0) return written < 0 ? lastErrno() : std::make_error_code(std::errc::io_error);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

std::size_t readSome(int descriptor, char* bytes, std::size_t size, std::error_code& error) {
  const int read =
      _read(descriptor, bytes, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
  if (read < 0) {
    error = lastErrno();
    return 0;
  }
  return static_cast<std::size_t>(read);
}

std::error_code openForReading(const std::filesystem::path& path, FileDescriptor& file) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return {EISDIR, std::generic_category()};
  const int descriptor = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) return lastErrno();
  file = FileDescriptor(descriptor);
  return {};
}

bool isStandardInput(int descriptor) {
  BY_HANDLE_FILE_INFORMATION input, log;
  const auto handle = [](int d) { return reinterpret_cast<HANDLE>(_get_osfhandle(d)); };
  return GetFileInformationByHandle(handle(0), &input) &&
         GetFileInformationByHandle(handle(descriptor), &log) &&
         input.dwVolumeSerialNumber == log.dwVolumeSerialNumber &&
         input.nFileIndexHigh == log.nFileIndexHigh && input.nFileIndexLow == log.nFileIndexLow;
}

// Symbolic links are rare on Windows and need rights to make: the path is
// taken as it is.
std::error_code openDocument(const std::filesystem::path& path, PendingDocument& document) {
  document = PendingDocument();
  document.target = path;
  FileDescriptor existing;
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) {
      std::error_code ignored;
      if (std::filesystem::is_directory(path, ignored)) return {EISDIR, std::generic_category()};
      if (code != ERROR_PATH_NOT_FOUND) return windowsError(code);
    }
  } else {
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    if (const std::error_code error = adopt(handle, existing)) return error;
    // NUL, CON and the like are written as they are.
    if (!disk) {
      document.file = std::move(existing);
      return {};
    }
  }
  const std::error_code error = makeTemporary(document);
  if (!error) return {};
  if (!existing.isOpen()) return error;
  // No new file can be made in the folder, but the document can be written.
  if (_chsize_s(existing.get(), 0) != 0) return lastErrno();
  document.way = PendingDocument::Way::Direct;
  document.file = std::move(existing);
  return {};
}

std::error_code commitDocument(PendingDocument& document) {
  std::error_code error = document.file.close();
  if (document.way != PendingDocument::Way::Temporary) return error;
  if (!error && !MoveFileExW(document.temporary.c_str(), document.target.c_str(),
                             MOVEFILE_REPLACE_EXISTING)) {
    error = lastWindowsError();
  }
  if (error) DeleteFileW(document.temporary.c_str());
  keepOnInterrupt();
  return error;
}

void discardDocument(PendingDocument& document) noexcept {
  document.file.close();
  if (document.way == PendingDocument::Way::Temporary) {
    DeleteFileW(document.temporary.c_str());
    keepOnInterrupt();
  }
}

}  // namespace orvatrace::platform

#else

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace orvatrace::platform {

void prepareStandardStreams() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    // open() takes the lowest free descriptor, which is this one. Read-only,
    // so that input is at its end and writes still fail as on a closed one.
    if (fcntl(descriptor, F_GETFD) == -1) open("/dev/null", O_RDONLY);
  }
  signal(SIGPIPE, SIG_IGN);
  // A write past a file-size limit then fails with EFBIG.
  signal(SIGXFSZ, SIG_IGN);
}

// ---- Text and names (elsewhere): bytes, passed unchanged -----------------

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::filesystem::path filePath(std::string_view name) { return std::filesystem::path(name); }

bool isPlatformHelpOption(std::string_view) { return false; }

struct Utf8Console::Buffers {};

Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() = default;

std::error_code consoleReadError(const std::streambuf*) { return {}; }

void holdOwnConsoleWindow(std::ostream&, std::string_view) {}

// ---- Files (elsewhere): the document replaced once complete, reasons --------

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// The temporary document that SIGINT, SIGTERM and SIGHUP remove before they
// end the process. Set before the file is made and cleared once it has gone
// or taken its place, so at worst a name that is not there is removed.
char removalName[PATH_MAX];
volatile sig_atomic_t removalSet = 0;

void removeAndEnd(int signalNumber) {
  if (removalSet) unlink(removalName);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

bool removeOnInterrupt(const std::filesystem::path& name) {
  static const bool handlersSet = [] {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction action {};
      sigaction(signalNumber, nullptr, &action);
      if (action.sa_handler == SIG_IGN) continue;  // ignored when we were started: stays so
      action.sa_handler = removeAndEnd;
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;
      sigaction(signalNumber, &action, nullptr);
    }
    return true;
  }();
  const std::string& text = name.native();
  if (!handlersSet || text.size() >= sizeof removalName) return false;
  removalSet = 0;
  std::memcpy(removalName, text.c_str(), text.size() + 1);
  removalSet = 1;
  return true;
}

void keepOnInterrupt() { removalSet = 0; }

// The file a path names once its symbolic links are followed: replacing the
// file must keep the link.
std::error_code followLinks(const std::filesystem::path& path, std::filesystem::path& target) {
  target = path;
  for (int links = 0; links < 40; ++links) {
    struct stat status;
    if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return {};
    std::error_code error;
    const std::filesystem::path next = std::filesystem::read_symlink(target, error);
    if (error) return error;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return {ELOOP, std::generic_category()};
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  return folder.empty() ? "." : folder;
}

// A linked name is made through /proc, which lets a process link a file it
// holds open; without /proc the file is not made without a name.
std::string procName(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// A new file that has no name until linkDocument, so that nothing is left
// behind whatever ends the process.
bool makeUnnamed(PendingDocument& document) {
#ifdef O_TMPFILE
  FileDescriptor file(
      open(folderOf(document.target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (!file.isOpen() || access(procName(file.get()).c_str(), F_OK) != 0) return false;
  document.file = std::move(file);
  document.way = PendingDocument::Way::Unnamed;
  return true;
#else
  (void)document;
  return false;
#endif
}

// Makes a file beside the document by `make(name)` under a temporary name
// that is removed on an interruption, trying names until one is free.
template <typename Make>
std::error_code underTemporaryName(PendingDocument& document, Make make) {
  std::error_code error;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path name = folderOf(document.target) / ("." + temporaryStem(document.target) +
                                                              "." + std::to_string(getpid()) + "." +
                                                              std::to_string(attempt) + ".tmp");
    if (!removeOnInterrupt(name)) return {ENAMETOOLONG, std::generic_category()};
    error = make(name);
    if (!error) {
      document.way = PendingDocument::Way::Temporary;
      document.temporary = std::move(name);
      return {};
    }
    keepOnInterrupt();
    if (error != std::errc::file_exists) return error;
  }
  return error;
}

std::error_code makeTemporary(PendingDocument& document) {
  return underTemporaryName(document, [&](const std::filesystem::path& name) {
    document.file =
        FileDescriptor(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    return document.file.isOpen() ? std::error_code() : lastError();
  });
}

// The new file gets the old one's owner, where the system lets it, and its
// permission bits.
void takeOverAttributes(int descriptor, const struct stat& old) {
  if (fchown(descriptor, old.st_uid, old.st_gid) != 0) {
    // Only the group may change, or nothing: the file stays the user's own.
  }
  fchmod(descriptor, old.st_mode & 07777);
}

}  // namespace

std::string reasonText(const std::error_code& error) { return error.message(); }

std::error_code FileDescriptor::close() {
  if (descriptor_ < 0) return {};
  // The descriptor is gone even when close() reports an error; EINTR is no
  // failure to write.
  const int result = ::close(std::exchange(descriptor_, -1));
  return result == 0 || errno == EINTR ? std::error_code() : lastError();
}

std::error_code writeAll(int descriptor, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(descriptor, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    if (written == 0) return std::make_error_code(std::errc::io_error);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

std::size_t readSome(int descriptor, char* bytes, std::size_t size, std::error_code& error) {
  for (;;) {
    const ssize_t got = read(descriptor, bytes, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) {
      error = lastError();
      return 0;
    }
  }
}

std::error_code openForReading(const std::filesystem::path& path, FileDescriptor& file) {
  FileDescriptor opened(open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (!opened.isOpen()) return lastError();
  struct stat status;
  if (fstat(opened.get(), &status) != 0) return lastError();
  if (S_ISDIR(status.st_mode)) return {EISDIR, std::generic_category()};
  file = std::move(opened);
  return {};
}

// A device such as /dev/null or the terminal gives the log what follows the
// answers, as any other reader would get it: only a file or a pipe shared
// with the answers would lose or repeat bytes.
bool isStandardInput(int descriptor) {
  struct stat input, log;
  return fstat(STDIN_FILENO, &input) == 0 && fstat(descriptor, &log) == 0 &&
         !S_ISCHR(input.st_mode) && input.st_dev == log.st_dev && input.st_ino == log.st_ino;
}

std::error_code openDocument(const std::filesystem::path& path, PendingDocument& document) {
  document = PendingDocument();
  if (const std::error_code error = followLinks(path, document.target)) return error;
  // Opened without O_TRUNC: the old document stays whole unless it has to
  // be written directly. This also tells whether it can be written at all.
  FileDescriptor existing(open(document.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  struct stat old;
  if (existing.isOpen()) {
    if (fstat(existing.get(), &old) != 0) return lastError();
    // Devices, FIFOs and sockets are written as they are.
    if (!S_ISREG(old.st_mode)) {
      document.file = std::move(existing);
      return {};
    }
  } else if (errno != ENOENT) {
    return lastError();
  }
  std::error_code error;
  if (!makeUnnamed(document)) error = makeTemporary(document);
  if (!error) {
    if (existing.isOpen()) takeOverAttributes(document.file.get(), old);
    return {};
  }
  if (!existing.isOpen()) return error;
  // No new file can be made in the folder, but the document can be written.
  if (ftruncate(existing.get(), 0) != 0) return lastError();
  document.way = PendingDocument::Way::Direct;
  document.file = std::move(existing);
  return {};
}

std::error_code commitDocument(PendingDocument& document) {
  std::error_code error;
  switch (document.way) {
    case PendingDocument::Way::Direct:
      return document.file.close();
    case PendingDocument::Way::Unnamed:
      // A link cannot replace a file: the new one is linked under a
      // temporary name and renamed over the old.
      error = underTemporaryName(document, [&](const std::filesystem::path& name) {
        return linkat(AT_FDCWD, procName(document.file.get()).c_str(), AT_FDCWD, name.c_str(),
                      AT_SYMLINK_FOLLOW) == 0
                   ? std::error_code()
                   : lastError();
      });
      if (error) {
        document.file.close();
        return error;
      }
      [[fallthrough]];
    case PendingDocument::Way::Temporary:
      error = document.file.close();
      if (!error && rename(document.temporary.c_str(), document.target.c_str()) != 0) {
        error = lastError();
      }
      if (error) unlink(document.temporary.c_str());
      keepOnInterrupt();
      return error;
  }
  return error;
}

void discardDocument(PendingDocument& document) noexcept {
  document.file.close();
  if (document.way == PendingDocument::Way::Temporary) {
    unlink(document.temporary.c_str());
    keepOnInterrupt();
  }
}

}  // namespace orvatrace::platform

#endif
