#include "gpslog/block_reader.h"

#include <algorithm>
#include <cstring>

namespace orvatrace {

namespace {

// Whole scan widths, so that scanFields never writes past a block.
std::size_t wholeScanWidths(std::size_t blockSize) {
  return (std::clamp<std::size_t>(blockSize, 1, kMaxScanSize) + kScanWidth - 1) / kScanWidth *
         kScanWidth;
}

}  // namespace

BlockReader::BlockReader(std::istream& in, std::size_t blockSize)
    : in_(&in),
      blockSize_(wholeScanWidths(blockSize)),
      bytes_(new char[blockSize_ + kSlack]()),
      bounds_(new FieldBound[blockSize_ + 1 + kBoundsSlack]) {}

BlockReader::BlockReader(std::size_t blockSize)
    : in_(nullptr),
      blockSize_(wholeScanWidths(blockSize)),
      bounds_(new FieldBound[blockSize_ + 1 + kBoundsSlack]) {}

const ScannedBlock& BlockReader::next() {
  if (atEnd_) return block_;
  if (memory_ != nullptr) return nextInMemory();
  in_->read(bytes_.get(), static_cast<std::streamsize>(blockSize_));
  block_.readError = in_->bad();
  // A read error ends the blocks: it is never taken for the end of the log.
  block_.size = block_.readError ? 0 : static_cast<std::size_t>(in_->gcount());
  const FieldScan scan = scanFields(bytes_.get(), block_.size, bounds_.get());
  block_.bytes = bytes_.get();
  block_.bounds = bounds_.get();
  block_.boundCount = scan.boundCount;
  block_.lineFeeds = scan.lineFeeds;
  atEnd_ = block_.size == 0;
  return block_;
}

const ScannedBlock& BlockReader::nextInMemory() {
  char* bytes = memory_;
  const std::size_t size = std::min(blockSize_, memoryLeft_);
  memory_ += size;
  memoryLeft_ -= size;
  // scanFields turns the bytes up to the next scan width into spaces; they
  // may be the next bytes of the caller's, so they are put back.
  char after[kScanWidth];
  const std::size_t padding = (kScanWidth - size % kScanWidth) % kScanWidth;
  std::memcpy(after, bytes + size, padding);
  const FieldScan scan = scanFields(bytes, size, bounds_.get());
  std::memcpy(bytes + size, after, padding);
  block_.bytes = bytes;
  block_.size = size;
  block_.bounds = bounds_.get();
  block_.boundCount = scan.boundCount;
  block_.lineFeeds = scan.lineFeeds;
  block_.readError = false;
  atEnd_ = size == 0;
  return block_;
}

}  // namespace orvatrace
