#include "frontend/document_file.h"

#include <algorithm>
#include <cstring>
#include <streambuf>

#include "platform/files.h"
#include "platform/replacement_file.h"

namespace orvatrace {

// A buffer in front of the file, which keeps the first failure.
class DocumentFile::Output : public std::streambuf {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 16;

  Output() : buffer_(new char[kBufferSize]), stream_(this) {
    setp(buffer_.get(), buffer_.get() + kBufferSize);
  }

  bool open(const std::filesystem::path& path) {
    // An empty name names no file, though a new one could be made in the
    // current folder: it fails here, as the system fails to open it, not
    // once the document is complete and cannot take its place.
    if (path.empty()) {
      return !fail(Step::Create, std::make_error_code(std::errc::no_such_file_or_directory));
    }
    const std::error_code error = replacement_.open(path);
    return !fail(replacement_.fallbackFolder().empty() ? Step::Create : Step::CreateTemporary,
                 error);
  }

  bool openStandardOutput() {
    platform::FileDescriptor output;
    if (fail(Step::Create, platform::duplicateStandard(platform::kStandardOutput, output))) {
      return false;
    }
    replacement_.openDirect(std::move(output));
    return true;
  }

  bool commit() {
    const bool written = flushBuffer();
    if (committed_) return !error_;
    committed_ = true;
    if (!written) {
      replacement_.discard();
      return false;
    }
    return !fail(Step::Replace, replacement_.keep());
  }

  std::ostream& stream() { return stream_; }
  const std::error_code& error() const { return error_; }
  Step failedStep() const { return step_; }
  const std::filesystem::path& keptAs() const { return replacement_.keptAs(); }
  const std::filesystem::path& temporaryFolder() const { return replacement_.fallbackFolder(); }
  bool writtenDirectly() const {
    return replacement_.way() == platform::ReplacementFile::Way::Direct;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!flushBuffer()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

  // Large writes, such as the writer's own buffer, go straight to the file.
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    const std::size_t size = static_cast<std::size_t>(count);
    if (size <= static_cast<std::size_t>(epptr() - pptr())) {
      std::memcpy(pptr(), bytes, size);
      pbump(static_cast<int>(size));
      return count;
    }
    if (!flushBuffer()) return 0;
    if (size < kBufferSize / 2) return xsputn(bytes, count);
    return writeOut(bytes, size) ? count : 0;
  }

  int sync() override { return flushBuffer() ? 0 : -1; }

 private:
  // Records the first failure; true when there is one.
  bool fail(Step step, const std::error_code& error) {
    if (error && !error_) {
      error_ = error;
      step_ = step;
    }
    return static_cast<bool>(error);
  }

  bool writeOut(const char* bytes, std::size_t size) {
    if (error_ || committed_) return false;
    const bool copied = replacement_.way() == platform::ReplacementFile::Way::Copied;
    return !fail(copied ? Step::WriteTemporary : Step::Write,
                 platform::writeAll(replacement_.descriptor(), bytes, size));
  }

  bool flushBuffer() {
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.get(), buffer_.get() + kBufferSize);
    return size == 0 ? !error_ : writeOut(buffer_.get(), size);
  }

  std::unique_ptr<char[]> buffer_;
  std::ostream stream_;
  // Discards the new document when it goes without a commit().
  platform::ReplacementFile replacement_;
  std::error_code error_;
  Step step_ = Step::Create;
  bool committed_ = false;
};

DocumentFile::DocumentFile() : output_(std::make_unique<Output>()) {}
DocumentFile::DocumentFile(DocumentFile&&) noexcept = default;
DocumentFile& DocumentFile::operator=(DocumentFile&&) noexcept = default;
DocumentFile::~DocumentFile() = default;

bool DocumentFile::open(const std::filesystem::path& path) { return output_->open(path); }
bool DocumentFile::openStandardOutput() { return output_->openStandardOutput(); }
std::ostream& DocumentFile::stream() { return output_->stream(); }
bool DocumentFile::commit() { return output_->commit(); }
const std::error_code& DocumentFile::error() const { return output_->error(); }
DocumentFile::Step DocumentFile::failedStep() const { return output_->failedStep(); }
bool DocumentFile::writtenDirectly() const { return output_->writtenDirectly(); }
std::filesystem::path DocumentFile::keptAs() const { return output_->keptAs(); }
std::filesystem::path DocumentFile::temporaryFolder() const { return output_->temporaryFolder(); }

}  // namespace orvatrace
