#include "frontend/log_file.h"

#include <cstring>
#include <streambuf>
#include <string_view>

#include "platform/files.h"
#include "platform/unicode.h"

namespace orvatrace {

class LogFile::Input : public std::streambuf {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 16;

  Input() : buffer_(new char[kBufferSize]), stream_(this) {}

  bool open(const std::filesystem::path& path) {
    error_ = platform::openForReading(path, file_);
    return !error_;
  }

  bool openStandardInput() {
    error_ = platform::duplicateStandard(platform::kStandardInput, file_);
    return !error_;
  }

  std::istream& stream() { return stream_; }
  const std::error_code& error() const { return error_; }
  bool isStandardInput() const { return platform::isStandardInput(file_.get()); }
  bool isFile(const std::filesystem::path& path) const {
    return platform::isSameFile(file_.get(), path);
  }
  bool isStandardOutput() const {
    return platform::isSameFile(file_.get(), platform::kStandardOutput);
  }
  std::optional<std::uint64_t> regularFileSize() const {
    return platform::regularFileSize(file_.get());
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (atStart_) {
      skipByteOrderMark();
    } else {
      const std::size_t got = readFile(buffer_.get(), kBufferSize);
      setg(buffer_.get(), buffer_.get(), buffer_.get() + got);
    }
    return gptr() == egptr() ? traits_type::eof() : traits_type::to_int_type(*gptr());
  }

  // Large reads, such as the reader's blocks, go straight from the file.
  std::streamsize xsgetn(char* bytes, std::streamsize count) override {
    if (atStart_) skipByteOrderMark();
    const std::size_t wanted = static_cast<std::size_t>(count);
    const std::size_t buffered = std::min(wanted, static_cast<std::size_t>(egptr() - gptr()));
    std::memcpy(bytes, gptr(), buffered);
    gbump(static_cast<int>(buffered));
    std::size_t done = buffered;
    while (done < wanted) {
      const std::size_t got = readFile(bytes + done, wanted - done);
      if (got == 0) break;
      done += got;
    }
    return static_cast<std::streamsize>(done);
  }

 private:
  // Reads what there is; 0 at the end. A failed read throws, so that the
  // stream sets its badbit.
  std::size_t readFile(char* bytes, std::size_t size) {
    if (error_) throw std::system_error(error_);
    const std::size_t got = platform::readSome(file_.get(), bytes, size, error_);
    if (error_) throw std::system_error(error_);
    return got;
  }

  // Windows editors begin a UTF-8 text with a byte-order mark, which is
  // no part of the first field. Reads the first bytes into the buffer, as
  // many as it takes to tell.
  void skipByteOrderMark() {
    constexpr std::string_view kMark = unicode::kUtf8ByteOrderMark;
    atStart_ = false;
    std::size_t got = 0;
    while (got < kMark.size()) {
      const std::size_t more = readFile(buffer_.get() + got, kBufferSize - got);
      if (more == 0) break;
      got += more;
    }
    const bool marked = std::string_view(buffer_.get(), got).starts_with(kMark);
    setg(buffer_.get(), buffer_.get() + (marked ? kMark.size() : 0), buffer_.get() + got);
  }

  std::unique_ptr<char[]> buffer_;
  std::istream stream_;
  platform::FileDescriptor file_;
  std::error_code error_;
  bool atStart_ = true;
};

LogFile::LogFile() : input_(std::make_unique<Input>()) {}
LogFile::LogFile(LogFile&&) noexcept = default;
LogFile& LogFile::operator=(LogFile&&) noexcept = default;
LogFile::~LogFile() = default;

bool LogFile::open(const std::filesystem::path& path) { return input_->open(path); }
bool LogFile::openStandardInput() { return input_->openStandardInput(); }
std::istream& LogFile::stream() { return input_->stream(); }
const std::error_code& LogFile::error() const { return input_->error(); }
bool LogFile::isStandardInput() const { return input_->isStandardInput(); }
bool LogFile::isFile(const std::filesystem::path& path) const { return input_->isFile(path); }
bool LogFile::isStandardOutput() const { return input_->isStandardOutput(); }
std::optional<std::uint64_t> LogFile::regularFileSize() const { return input_->regularFileSize(); }

}  // namespace orvatrace
