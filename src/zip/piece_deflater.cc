#include "zip/piece_deflater.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace orvatrace {
namespace {

// Text gathered before zlib sees it, so that small writes cost one copy.
constexpr std::size_t kInputSize = std::size_t{1} << 14;
// zlib's window (2 to this, in bytes) and memory level (its hash's size).
constexpr int kWindowBits = 14;
constexpr int kMemoryLevel = 7;
// The most handed to zlib in one call, whose counts are 32 bits wide.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

}  // namespace

struct PieceDeflater::Stream {
  z_stream z{};
};

PieceDeflater::PieceDeflater(int level, std::size_t outputCapacity)
    : stream_(std::make_unique<Stream>()),
      input_(new char[kInputSize]),
      output_(new unsigned char[outputCapacity]),
      outputCapacity_(std::min(outputCapacity, kMostPerCall)) {
  // A raw stream (negative window bits): the archive holds no zlib header.
  // A window of 16 KiB and the hash of memory level 7 take half the state of
  // zlib's defaults (128 KiB instead of 256 a thread), and leave a text's
  // pieces as small; every inflater reads a stream of a smaller window.
  const int status =
      deflateInit2(&stream_->z, level, Z_DEFLATED, -kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
  if (status == Z_MEM_ERROR) throw std::bad_alloc();
  if (status != Z_OK) throw std::invalid_argument("no such deflate level");
  setp(input_.get(), input_.get() + kInputSize);
}

PieceDeflater::~PieceDeflater() { deflateEnd(&stream_->z); }

void PieceDeflater::beginPiece(CompressedSink& spill) {
  deflateReset(&stream_->z);
  stream_->z.next_out = output_.get();
  stream_->z.avail_out = static_cast<uInt>(outputCapacity_);
  spill_ = &spill;
  spilled_ = 0;
  crc_ = static_cast<std::uint32_t>(crc32(0, Z_NULL, 0));
  textSize_ = 0;
  failed_ = false;
  setp(input_.get(), input_.get() + kInputSize);
}

bool PieceDeflater::endPiece(End end) {
  if (!deflateInput()) return false;
  return deflateBytes(nullptr, 0, end == End::Final ? Z_FINISH : Z_FULL_FLUSH);
}

std::string_view PieceDeflater::compressed() const {
  return {reinterpret_cast<const char*>(output_.get()),
          static_cast<std::size_t>(stream_->z.next_out - output_.get())};
}

std::uint64_t PieceDeflater::compressedSize() const { return spilled_ + compressed().size(); }

PieceDeflater::int_type PieceDeflater::overflow(int_type c) {
  if (!deflateInput()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize PieceDeflater::xsputn(const char* bytes, std::streamsize count) {
  const auto size = static_cast<std::size_t>(count);
  if (size > static_cast<std::size_t>(epptr() - pptr())) {
    if (!deflateInput()) return 0;
    // Text as large as the buffer goes to zlib as it is, not copied first.
    if (size >= kInputSize) return deflateBytes(bytes, size, Z_NO_FLUSH) ? count : 0;
  }
  std::memcpy(pptr(), bytes, size);
  pbump(static_cast<int>(size));
  return count;
}

int PieceDeflater::sync() { return deflateInput() ? 0 : -1; }

bool PieceDeflater::deflateInput() {
  const auto size = static_cast<std::size_t>(pptr() - pbase());
  setp(input_.get(), input_.get() + kInputSize);
  return deflateBytes(input_.get(), size, Z_NO_FLUSH);
}

bool PieceDeflater::deflateBytes(const char* bytes, std::size_t size, int flush) {
  if (failed_) return false;
  z_stream& z = stream_->z;
  do {
    const std::size_t part = std::min(size, kMostPerCall);
    const bool lastPart = part == size;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    z.avail_in = static_cast<uInt>(part);
    if (part > 0) crc_ = static_cast<std::uint32_t>(crc32(crc_, z.next_in, z.avail_in));
    textSize_ += part;
    const int partFlush = lastPart ? flush : Z_NO_FLUSH;
    for (;;) {
      if (z.avail_out == 0) {
        if (!spill_->take(compressed())) {
          failed_ = true;
          return false;
        }
        spilled_ += outputCapacity_;
        z.next_out = output_.get();
        z.avail_out = static_cast<uInt>(outputCapacity_);
      }
      // Z_BUF_ERROR only says that no progress was possible, which the
      // loop's conditions tell as well.
      const int status = deflate(&z, partFlush);
      if (status == Z_STREAM_ERROR) throw std::logic_error("deflate state damaged");
      if (partFlush == Z_FINISH ? status == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) {
        break;
      }
    }
    bytes += part;
    size -= part;
  } while (size > 0);
  return true;
}

}  // namespace orvatrace
