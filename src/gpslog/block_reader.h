#ifndef ORVATRACE_GPSLOG_BLOCK_READER_H_
#define ORVATRACE_GPSLOG_BLOCK_READER_H_

#include <cstddef>
#include <functional>
#include <istream>
#include <memory>

#include "gpslog/field_scan.h"

namespace orvatrace {

// A block of a stream with its field bounds (see scanFields).
struct ScannedBlock {
  // `size` bytes of data, then readable bytes up to the block size plus
  // BlockReader::kSlack.
  const char* bytes = nullptr;
  std::size_t size = 0;
  const FieldBound* bounds = nullptr;
  std::size_t boundCount = 0;
  std::size_t lineFeeds = 0;
  bool readError = false;
};

// Reads a stream block after block into one fixed buffer and finds the
// fields of each; or reads bytes in memory in place, block after block. The
// stream is borrowed; it must report failures by its state, not by
// exceptions.
class BlockReader {
 public:
  // Readable bytes past the end of every block.
  static constexpr std::size_t kSlack = 8;

  // Reads blocks of `blockSize` bytes, rounded up to a multiple of
  // kScanWidth and at most kMaxScanSize.
  BlockReader(std::istream& in, std::size_t blockSize);
  // Reads only bytes in memory (see restart(bytes, size)).
  explicit BlockReader(std::size_t blockSize);
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Returns the next block, valid until the next call. After the last block
  // of data comes an empty one, or one with readError set; every later call
  // returns that one again, until restart().
  const ScannedBlock& next();

  // Reads on from where the stream is now, as if newly made: for a stream
  // that has been given new content.
  void restart() {
    atEnd_ = false;
    memory_ = nullptr;
  }
  // Reads the `size` bytes at `bytes` in place, as blocks of the same size,
  // until the next restart. Each block's bytes and the kSlack after it are
  // those in memory: the caller keeps them unchanged until then, with
  // kScanWidth bytes after them that may be written (and are put back).
  void restart(char* bytes, std::size_t size) {
    atEnd_ = false;
    memory_ = bytes;
    memoryLeft_ = size;
  }
  bool inMemory() const { return memory_ != nullptr; }

  // Whether `position` lies in the current block's room: in a stream's
  // buffer, that of every block; in memory, the block's own bytes, whatever
  // lies after them.
  bool holds(const char* position) const {
    const std::less<const char*> before;
    const std::size_t room = inMemory() ? block_.size : blockSize_;
    return !before(position, block_.bytes) && before(position, block_.bytes + room);
  }

 private:
  const ScannedBlock& nextInMemory();

  std::istream* in_;  // none when only bytes in memory are read
  const std::size_t blockSize_;
  std::unique_ptr<char[]> bytes_;
  std::unique_ptr<FieldBound[]> bounds_;
  ScannedBlock block_;
  bool atEnd_ = false;
  char* memory_ = nullptr;  // the bytes in memory left to read, if any
  std::size_t memoryLeft_ = 0;
};

}  // namespace orvatrace

#endif  // ORVATRACE_GPSLOG_BLOCK_READER_H_
