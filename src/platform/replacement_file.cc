#include "platform/replacement_file.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace orvatrace::platform {
namespace {

using NativeString = std::filesystem::path::string_type;
using NativeChar = NativeString::value_type;

// The tries at a free temporary name before the last failure is given up on.
constexpr unsigned kTemporaryNameTries = 100;

// The start of the file's name that its temporary name is made from: short
// enough that the dot before it and the process id, attempt and ".tmp" after
// it stay within the 255 units a file name may have. A UTF-8 or UTF-16
// character is kept whole or not at all.
NativeString temporaryStem(const NativeString& name) {
  constexpr std::size_t kKept = 200;
  if (name.size() <= kKept) return name;
  std::size_t size = kKept;
  const auto continues = [&](std::size_t i) {
    const auto unit = static_cast<unsigned>(name[i]);
    return sizeof name[i] == 1 ? (unit & 0xC0) == 0x80 : unit >= 0xDC00 && unit <= 0xDFFF;
  };
  while (size > 0 && continues(size)) --size;
  return name.substr(0, size);
}

void append(std::string_view text, NativeString& name) {
  for (const char c : text) name += static_cast<NativeChar>(c);
}

constexpr std::string_view kTemporaryEnd = ".tmp";

// ".<stem>.<process id>.<attempt>.tmp"
std::filesystem::path temporaryName(const std::filesystem::path& name, unsigned long process,
                                    unsigned attempt) {
  NativeString text(1, '.');
  text += temporaryStem(name.native());
  append("." + std::to_string(process) + "." + std::to_string(attempt), text);
  append(kTemporaryEnd, text);
  return text;
}

// Reads the decimal number at the start of `text`, written as std::to_string
// writes it and at most `limit`, and the count of its digits; false when
// there is none.
bool readNumber(std::basic_string_view<NativeChar> text, unsigned long limit, unsigned long& number,
                std::size_t& digits) {
  digits = 0;
  number = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    number = number * 10 + static_cast<unsigned long>(text[digits] - '0');
    if (number > limit) return false;
    ++digits;
  }
  return digits > 0 && (digits == 1 || text[0] != '0');
}

// The process id in `name` when it is a temporary name that this program
// makes for `stem`; 0 when it is not one.
unsigned long temporaryProcess(const NativeString& name, const NativeString& stem) {
  std::basic_string_view<NativeChar> rest = name;
  if (rest.size() < stem.size() + 2 || rest[0] != '.' ||
      rest.substr(1, stem.size()) != std::basic_string_view<NativeChar>(stem) ||
      rest[stem.size() + 1] != '.') {
    return 0;
  }
  rest.remove_prefix(stem.size() + 2);
  unsigned long process, attempt;
  std::size_t digits;
  if (!readNumber(rest, 0x7FFFFFFF, process, digits) || process == 0) return 0;
  rest.remove_prefix(digits);
  if (rest.empty() || rest[0] != '.') return 0;
  rest.remove_prefix(1);
  if (!readNumber(rest, kTemporaryNameTries - 1, attempt, digits)) return 0;
  rest.remove_prefix(digits);
  NativeString end;
  append(kTemporaryEnd, end);
  return rest == std::basic_string_view<NativeChar>(end) ? process : 0;
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  discard();
  if (interruptsHeld_) releaseInterrupts();
}

// Makes the new file in `folder` by `make(name)` under a temporary name that
// is removed on an interruption, trying names until one is free: a name
// that `make` fails with EEXIST is taken, and left as it is.
template <typename Make>
std::error_code ReplacementFile::underTemporaryName(const Folder& folder, Make make) {
  std::error_code error;
  for (unsigned attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    std::filesystem::path name = temporaryName(name_, processId(), attempt);
    if (!removeOnInterrupt(folder, name)) return {ENAMETOOLONG, std::generic_category()};
    error = make(name);
    if (!error) {
      temporary_ = std::move(name);
      return {};
    }
    keepOnInterrupt();
    if (error != std::errc::file_exists) return error;
  }
  return error;
}

std::error_code ReplacementFile::open(const std::filesystem::path& path) {
  const std::error_code error = create(path);
  if (error) {
    // No descriptor stays taken after a failure.
    old_.close();
    folder_ = Folder();
    systemFolder_ = Folder();
  }
  return error;
}

std::error_code ReplacementFile::create(const std::filesystem::path& path) {
  bool device = false;
  if (const std::error_code error = openDevice(path, file_, device)) return error;
  if (device) return {};
  std::filesystem::path target;
  if (const std::error_code error = followLinks(path, target)) return error;
  const std::filesystem::path folder = target.parent_path();
  if (const std::error_code error = folder_.open(folder.empty() ? "." : folder)) return error;
  // A name that ends in a separator names the folder itself.
  name_ = target.filename().empty() ? "." : target.filename();

  // The old file is opened without truncating it, which also tells whether
  // it can be written at all.
  FileDescriptor existing;
  ExistingFile found;
  if (const std::error_code error = openExisting(folder_, name_, existing, found)) return error;
  if (found == ExistingFile::Other) {
    file_ = std::move(existing);
    return {};
  }
  removeLeftTemporaries();
  if (found == ExistingFile::Regular && !canReplace(folder_, existing)) {
    old_ = std::move(existing);
    return createInTemporaryFolder();
  }
  const std::error_code error = createBeside();
  if (!error) {
    if (existing.isOpen()) takeOverAttributes(existing, file_);
    return {};
  }
  // Any other failure (no room, no descriptor, no such name) ends here, the
  // old file untouched.
  if (found == ExistingFile::Absent || !refusesNewFiles(error)) return error;
  old_ = std::move(existing);
  return createInTemporaryFolder();
}

// Makes the new file `name` in `folder` and locks it. Between the two
// another run's clean-up, which the process id in the name does not stop
// in another PID namespace, may take the name: the name is then taken
// (EEXIST), and left to that clean-up.
std::error_code ReplacementFile::createNamed(const Folder& folder,
                                             const std::filesystem::path& name, Readers readers) {
  if (const std::error_code error = createExclusive(folder, name, readers, file_)) return error;
  std::error_code error = lockFile(file_, lock_);
  if (error == std::errc::operation_would_block || (!error && !namesFile(folder, name, file_))) {
    error = std::make_error_code(std::errc::file_exists);
  } else if (error) {
    removeFile(folder, name);
  }
  if (error) {
    file_.close();
    lock_.close();
  }
  return error;
}

std::error_code ReplacementFile::createBeside() {
  if (createUnnamed(folder_, file_)) {
    // Locked before it is linked under a temporary name, so that no
    // clean-up ever finds that name unheld.
    if (const std::error_code error = lockFile(file_, lock_)) {
      file_.close();
      return error;
    }
    way_ = Way::Unnamed;
    return {};
  }
  const std::error_code error = underTemporaryName(folder_, [&](const std::filesystem::path& name) {
    return createNamed(folder_, name, Readers::Usual);
  });
  if (!error) way_ = Way::Temporary;
  return error;
}

std::error_code ReplacementFile::createInTemporaryFolder() {
  std::filesystem::path folder;
  if (std::error_code error = systemTemporaryFolder(folder)) return error;
  fallbackFolder_ = folder;
  if (std::error_code error = systemFolder_.open(folder)) return error;
  const std::error_code error =
      underTemporaryName(systemFolder_, [&](const std::filesystem::path& name) {
        return createNamed(systemFolder_, name, Readers::OwnerOnly);
      });
  if (!error) way_ = Way::Copied;
  return error;
}

// A temporary name of this program's form, for this file, whose process has
// ended: that process was stopped at the instant between naming the new file
// and renaming it, or by a signal that cannot be caught where no file can be
// made without a name. Another run's file is never touched: the process of
// the name may run in another PID namespace (a folder shared with a
// container) or on another machine, but it holds the file's lock.
void ReplacementFile::removeLeftTemporaries() {
  const NativeString stem = temporaryStem(name_.native());
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder_.path(), error), end;
       !error && entry != end; entry.increment(error)) {
    const NativeString name = entry->path().filename().native();
    const unsigned long process = temporaryProcess(name, stem);
    if (process != 0 && !processRunning(process)) removeUnlessHeld(folder_, name);
  }
}

std::error_code ReplacementFile::copyOverOld() {
  if (const std::error_code error = rewindFile(file_)) return error;
  if (const std::error_code error = truncateFile(old_)) return error;
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  const std::unique_ptr<char[]> bytes(new char[kChunk]);
  for (;;) {
    std::error_code error;
    const std::size_t got = readSome(file_.get(), bytes.get(), kChunk, error);
    if (error) return error;
    if (got == 0) return old_.close();
    if ((error = writeAll(old_.get(), bytes.get(), got))) return error;
  }
}

void ReplacementFile::openDirect(FileDescriptor file) {
  file_ = std::move(file);
  way_ = Way::Direct;
}

std::error_code ReplacementFile::keep() {
  done_ = true;
  const std::error_code error = putInPlace();
  // The new file has taken its place or gone.
  lock_.close();
  return error;
}

std::error_code ReplacementFile::putInPlace() {
  std::error_code error;
  switch (way_) {
    case Way::Direct:
      return file_.close();
    case Way::Unnamed:
      // A link cannot replace a file: the new one is linked under a
      // temporary name and renamed over the old.
      error = underTemporaryName(folder_, [&](const std::filesystem::path& name) {
        return linkUnnamed(file_, folder_, name);
      });
      if (error) {
        file_.close();
        return error;
      }
      [[fallthrough]];
    case Way::Temporary:
      // The close tells of a write that failed late; the lock holds until
      // the rename.
      error = file_.close();
      if (!error) error = renameOver(folder_, temporary_, name_);
      if (error) removeFile(folder_, temporary_);
      keepOnInterrupt();
      return error;
    case Way::Copied:
      // An interruption would cut the old file short and remove the new
      // one: it waits until the outcome is known and told.
      holdInterrupts();
      interruptsHeld_ = true;
      // Once read back, whatever closing the new file says changes nothing.
      error = copyOverOld();
      file_.close();
      if (error) {
        keptAs_ = systemFolder_.path() / temporary_;
      } else {
        removeFile(systemFolder_, temporary_);
      }
      keepOnInterrupt();
      return error;
  }
  return error;
}

void ReplacementFile::discard() noexcept {
  if (std::exchange(done_, true)) return;
  file_.close();
  if (way_ == Way::Temporary || way_ == Way::Copied) {
    removeFile(temporaryFolder(), temporary_);
    keepOnInterrupt();
  }
  lock_.close();
}

}  // namespace orvatrace::platform
