#ifndef ORVATRACE_GPSLOG_BLOCK_READER_H_
#define ORVATRACE_GPSLOG_BLOCK_READER_H_

#include <array>
#include <condition_variable>
#include <cstddef>
#include <istream>
#include <memory>
#include <mutex>
#include <thread>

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

// Reads a stream block after block and scans each for its fields on a
// thread of its own, a few blocks ahead of the caller: reading and scanning
// take a third of a conversion, which then overlaps the rest.
//
// The stream is borrowed: the thread reads it from construction until the
// stream ends or fails, or until destruction, which waits for the thread.
// Nobody else may use the stream meanwhile, and it must report failures
// by its state, not by exceptions.
class BlockReader {
 public:
  // Readable bytes past the end of every block.
  static constexpr std::size_t kSlack = 8;

  // Reads blocks of `blockSize` bytes, rounded up to a multiple of
  // kScanWidth and at most kMaxScanSize.
  BlockReader(std::istream& in, std::size_t blockSize);
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;
  ~BlockReader();

  // Returns the next block, valid until the next call. After the last block
  // of data comes an empty one, or one with readError set; every later call
  // returns that one again.
  const ScannedBlock& next();

  std::size_t blockSize() const { return blockSize_; }

 private:
  // Blocks in memory. A thread that finds nothing to do sleeps until a
  // batch of work is there, not just one block: on a virtual machine, waking
  // a thread costs as much as reading a block.
  static constexpr std::size_t kSlots = 8;
  static constexpr std::size_t kBatch = kSlots / 2;

  struct Slot {
    std::unique_ptr<char[]> bytes;
    std::unique_ptr<FieldBound[]> bounds;
    ScannedBlock block;
  };

  void readAhead();
  void fill(Slot& slot);

  std::istream& in_;
  const std::size_t blockSize_;
  std::array<Slot, kSlots> slots_;

  std::mutex mutex_;
  std::condition_variable blockFilled_;
  std::condition_variable slotFreed_;
  // Block n lives in slot n % kSlots. The thread fills block n once the
  // caller has freed block n - kSlots; guarded by mutex_.
  std::size_t filled_ = 0;
  std::size_t freed_ = 0;
  bool finished_ = false;  // the last block is filled
  bool stopping_ = false;
  // The caller's block, if any, and whether it is the last.
  const ScannedBlock* current_ = nullptr;
  bool atEnd_ = false;

  std::thread thread_;  // started last, once the slots are ready
};

}  // namespace orvatrace

#endif  // ORVATRACE_GPSLOG_BLOCK_READER_H_
