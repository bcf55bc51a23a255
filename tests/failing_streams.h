#ifndef ORVATRACE_TESTS_FAILING_STREAMS_H_
#define ORVATRACE_TESTS_FAILING_STREAMS_H_

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <streambuf>
#include <string>

namespace orvatrace {

// Hands out `data`, then fails as a disk or a console does on a read error.
class FailingInput : public std::streambuf {
 public:
  explicit FailingInput(std::string data) : data_(std::move(data)) {
    setg(data_.data(), data_.data(), data_.data() + data_.size());
  }

 protected:
  int_type underflow() override { throw std::runtime_error("read error"); }

 private:
  std::string data_;
};

// Accepts `room` bytes, which it keeps, then fails as a full disk does.
class FullDisk : public std::streambuf {
 public:
  explicit FullDisk(std::size_t room) : room_(room) {}
  const std::string& written() const { return written_; }

 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    const auto taken = std::min(static_cast<std::size_t>(count), room_ - written_.size());
    written_.append(bytes, taken);
    return static_cast<std::streamsize>(taken);
  }
  int_type overflow(int_type) override { return traits_type::eof(); }

 private:
  std::size_t room_;
  std::string written_;
};

}  // namespace orvatrace

#endif  // ORVATRACE_TESTS_FAILING_STREAMS_H_
