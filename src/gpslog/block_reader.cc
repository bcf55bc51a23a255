#include "gpslog/block_reader.h"

#include <algorithm>
#include <system_error>

namespace orvatrace {

BlockReader::BlockReader(std::istream& in, std::size_t blockSize)
    : in_(in),
      // Whole scan widths, so that scanFields never writes past the buffer.
      blockSize_((std::clamp<std::size_t>(blockSize, 1, kMaxScanSize) + kScanWidth - 1) /
                 kScanWidth * kScanWidth) {
  for (Slot& slot : slots_) {
    slot.bytes.reset(new char[blockSize_ + kSlack]());
    slot.bounds.reset(new FieldBound[blockSize_ + 1 + kBoundsSlack]);
  }
  // The system may refuse a thread (under a memory limit, say); next() then
  // reads each block itself.
  try {
    thread_ = std::thread(&BlockReader::readAhead, this);
  } catch (const std::system_error&) {
  }
}

BlockReader::~BlockReader() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  slotFreed_.notify_one();
  thread_.join();
}

const ScannedBlock& BlockReader::next() {
  if (atEnd_) return *current_;
  if (!thread_.joinable()) {
    fill(slots_[0]);
    current_ = &slots_[0].block;
    atEnd_ = current_->size == 0;
    return *current_;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (current_ != nullptr) {
    ++freed_;
    if (freed_ + kSlots - filled_ == kBatch) slotFreed_.notify_one();
  }
  if (filled_ == freed_) {
    blockFilled_.wait(lock, [&] { return finished_ || filled_ - freed_ >= kBatch; });
  }
  current_ = &slots_[freed_ % kSlots].block;
  atEnd_ = current_->size == 0;
  return *current_;
}

void BlockReader::readAhead() {
  for (std::size_t block = 0;; ++block) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (block == freed_ + kSlots) {
        slotFreed_.wait(lock, [&] { return stopping_ || freed_ + kSlots - block >= kBatch; });
      }
      if (stopping_) return;
    }
    Slot& slot = slots_[block % kSlots];
    fill(slot);
    const bool last = slot.block.size == 0;
    bool wake;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      filled_ = block + 1;
      finished_ = last;
      wake = last || filled_ - freed_ == kBatch;
    }
    if (wake) blockFilled_.notify_one();
    if (last) return;
  }
}

void BlockReader::fill(Slot& slot) {
  in_.read(slot.bytes.get(), static_cast<std::streamsize>(blockSize_));
  ScannedBlock& block = slot.block;
  block.readError = in_.bad();
  // A read error ends the blocks: it is never taken for the end of the log.
  block.size = block.readError ? 0 : static_cast<std::size_t>(in_.gcount());
  const FieldScan scan = scanFields(slot.bytes.get(), block.size, slot.bounds.get());
  block.bytes = slot.bytes.get();
  block.bounds = slot.bounds.get();
  block.boundCount = scan.boundCount;
  block.lineFeeds = scan.lineFeeds;
}

}  // namespace orvatrace
