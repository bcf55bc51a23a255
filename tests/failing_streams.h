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

// Accepts `room` bytes, then fails as a full disk does.
class FullDisk : public std::streambuf {
 public:
  explicit FullDisk(std::size_t room) : room_(room) {}

 protected:
  std::streamsize xsputn(const char*, std::streamsize count) override {
    const std::streamsize taken = std::min<std::streamsize>(count, room_);
    room_ -= static_cast<std::size_t>(taken);
    return taken;
  }
  int_type overflow(int_type) override { return traits_type::eof(); }

 private:
  std::size_t room_;
};

}  // namespace orvatrace

#endif  // ORVATRACE_TESTS_FAILING_STREAMS_H_
