#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <new>
#include <streambuf>
#include <string>
#include <system_error>

#include "platform/console.h"
#include "platform/unicode.h"
#include "platform/wide_text.h"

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

// A write to a pipe whose reader has gone fails (ERROR_NO_DATA or
// ERROR_BROKEN_PIPE), and the run ends as after any failure, silently.
int endForGoneReader() { return 1; }

namespace {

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

std::string nameText(const std::filesystem::path& path) { return toUtf8(path.native()); }

std::filesystem::path timeZoneFolder() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (size == 0) return L"zoneinfo";
    if (size < name.size()) {
      name.resize(size);
      break;
    }
    name.resize(name.size() * 2);
  }
  return std::filesystem::path(name).parent_path() / L"zoneinfo";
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

}  // namespace orvatrace::platform
