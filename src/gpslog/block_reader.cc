#include "gpslog/block_reader.h"

#include <algorithm>

namespace orvatrace {

BlockReader::BlockReader(std::istream& in, std::size_t blockSize)
    : in_(in),
      // Whole scan widths, so that scanFields never writes past the buffer.
      blockSize_((std::clamp<std::size_t>(blockSize, 1, kMaxScanSize) + kScanWidth - 1) /
                 kScanWidth * kScanWidth),
      bytes_(new char[blockSize_ + kSlack]()),
      bounds_(new FieldBound[blockSize_ + 1 + kBoundsSlack]) {}

const ScannedBlock& BlockReader::next() {
  if (atEnd_) return block_;
  in_.read(bytes_.get(), static_cast<std::streamsize>(blockSize_));
  block_.readError = in_.bad();
  // A read error ends the blocks: it is never taken for the end of the log.
  block_.size = block_.readError ? 0 : static_cast<std::size_t>(in_.gcount());
  const FieldScan scan = scanFields(bytes_.get(), block_.size, bounds_.get());
  block_.bytes = bytes_.get();
  block_.bounds = bounds_.get();
  block_.boundCount = scan.boundCount;
  block_.lineFeeds = scan.lineFeeds;
  atEnd_ = block_.size == 0;
  return block_;
}

}  // namespace orvatrace
