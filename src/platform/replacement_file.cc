#include "platform/replacement_file.h"

#include <string>
#include <utility>

namespace orvatrace::platform {
namespace {

using NativeString = std::filesystem::path::string_type;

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

void appendNumber(unsigned long number, NativeString& name) {
  for (const char digit : std::to_string(number))
    name += static_cast<NativeString::value_type>(digit);
}

// ".<name>.<process id>.<attempt>.tmp"
std::filesystem::path temporaryName(const std::filesystem::path& name, unsigned attempt) {
  NativeString text(1, '.');
  text += temporaryStem(name.native());
  text += '.';
  appendNumber(processId(), text);
  text += '.';
  appendNumber(attempt, text);
  for (const char c : std::string_view(".tmp")) text += static_cast<NativeString::value_type>(c);
  return text;
}

}  // namespace

ReplacementFile::~ReplacementFile() { discard(); }

// Makes the new file by `make(name)` under a temporary name that is removed
// on an interruption, trying names until one is free.
template <typename Make>
std::error_code ReplacementFile::underTemporaryName(Make make) {
  std::error_code error;
  for (unsigned attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    std::filesystem::path name = temporaryName(name_, attempt);
    if (!removeOnInterrupt(folder_, name)) return {ENAMETOOLONG, std::generic_category()};
    error = make(name);
    if (!error) {
      way_ = Way::Temporary;
      temporary_ = std::move(name);
      return {};
    }
    keepOnInterrupt();
    if (error != std::errc::file_exists) return error;
  }
  return error;
}

std::error_code ReplacementFile::open(const std::filesystem::path& path) {
  bool device = false;
  if (const std::error_code error = openDevice(path, file_, device)) return error;
  if (device) return {};
  std::filesystem::path target;
  if (const std::error_code error = followLinks(path, target)) return error;
  const std::filesystem::path folder = target.parent_path();
  if (const std::error_code error = folder_.open(folder.empty() ? "." : folder)) return error;
  // A name that ends in a separator names the folder itself.
  name_ = target.filename().empty() ? "." : target.filename();

  // The old file is opened without truncating it: it stays whole unless it
  // has to be written directly. This also tells whether it can be written.
  FileDescriptor existing;
  ExistingFile found;
  if (const std::error_code error = openExisting(folder_, name_, existing, found)) return error;
  if (found == ExistingFile::Other) {
    file_ = std::move(existing);
    return {};
  }
  std::error_code error;
  if (createUnnamed(folder_, file_)) {
    way_ = Way::Unnamed;
  } else {
    error = underTemporaryName(
        [&](const std::filesystem::path& name) { return createExclusive(folder_, name, file_); });
  }
  if (!error) {
    if (existing.isOpen()) takeOverAttributes(existing, file_);
    return {};
  }
  if (!existing.isOpen()) return error;
  // No new file can be made in the folder, but the old one can be written.
  if (const std::error_code truncated = truncateFile(existing)) return truncated;
  way_ = Way::Direct;
  file_ = std::move(existing);
  return {};
}

void ReplacementFile::openDirect(FileDescriptor file) {
  file_ = std::move(file);
  way_ = Way::Direct;
}

std::error_code ReplacementFile::keep() {
  done_ = true;
  std::error_code error;
  switch (way_) {
    case Way::Direct:
      return file_.close();
    case Way::Unnamed:
      // A link cannot replace a file: the new one is linked under a
      // temporary name and renamed over the old.
      error = underTemporaryName(
          [&](const std::filesystem::path& name) { return linkUnnamed(file_, folder_, name); });
      if (error) {
        file_.close();
        return error;
      }
      [[fallthrough]];
    case Way::Temporary:
      error = file_.close();
      if (!error) error = renameOver(folder_, temporary_, name_);
      if (error) removeFile(folder_, temporary_);
      keepOnInterrupt();
      return error;
  }
  return error;
}

void ReplacementFile::discard() noexcept {
  if (std::exchange(done_, true)) return;
  file_.close();
  if (way_ == Way::Temporary) {
    removeFile(folder_, temporary_);
    keepOnInterrupt();
  }
}

}  // namespace orvatrace::platform
