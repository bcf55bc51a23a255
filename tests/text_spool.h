#ifndef ORVATRACE_TESTS_TEXT_SPOOL_H_
#define ORVATRACE_TESTS_TEXT_SPOOL_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "convert/path_spools.h"

namespace orvatrace {

// A spool whose bytes are kept in a string and read back as a file's are:
// it lends nothing. Its faults, as a disk's: it takes `room` bytes in all,
// then fails as a full disk does; unless `readable`, it takes every write
// and gives nothing back; unless `clearable`, it cannot be emptied.
class TextSpool final : public Spool {
 public:
  struct Faults {
    std::size_t room = std::numeric_limits<std::size_t>::max();
    bool readable = true;
    bool clearable = true;
  };

  TextSpool() = default;
  explicit TextSpool(const Faults& faults) : faults_(faults) {}

  const std::string& text() const { return text_; }

  bool append(std::string_view bytes) override {
    if (bytes.size() > faults_.room) {
      faults_.room = 0;
      return false;
    }
    faults_.room -= bytes.size();
    text_ += bytes;
    return true;
  }
  bool clear() override {
    if (!faults_.clearable) return false;
    text_.clear();
    return true;
  }
  std::string_view lend(std::uint64_t, std::uint64_t) const override { return {}; }
  bool read(std::uint64_t at, char* bytes, std::size_t count) override {
    if (!faults_.readable || at > text_.size() || count > text_.size() - at) return false;
    text_.copy(bytes, count, static_cast<std::size_t>(at));
    return true;
  }

 private:
  std::string text_;
  Faults faults_;
};

}  // namespace orvatrace

#endif  // ORVATRACE_TESTS_TEXT_SPOOL_H_
