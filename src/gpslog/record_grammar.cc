#include "gpslog/record_grammar.h"

#include <algorithm>

namespace orvatrace {

RecordState RecordState::after(bool startMark) const {
  RecordState next = *this;
  if (fields == 2) next.thirdIsStart = startMark;
  ++next.fields;
  if (next.fields == recordFieldCount(false) ||
      (next.fields == recordFieldCount(true) && next.thirdIsStart)) {
    return RecordState();  // the record is complete
  }
  return next;
}

void PieceShape::scan(char* bytes, std::size_t size, FieldBound* bounds) {
  *this = PieceShape();
  size_ = size;
  // A field that runs to the end of a block may go on in the next.
  std::size_t openStart = 0;
  bool open = false;
  for (std::size_t base = 0; base < size; base += kMaxScanSize) {
    const std::size_t blockSize = std::min(kMaxScanSize, size - base);
    const FieldScan scan = scanFields(bytes + base, blockSize, bounds);
    std::size_t first = 0;
    if (open) {
      const FieldGoingOn goingOn = fieldGoingOn(bounds, scan.boundCount, blockSize);
      first = goingOn.boundsUsed;
      if (!goingOn.toBlockEnd) {
        takeField(bytes, openStart, base + goingOn.size);
        open = false;
      }
    }
    for (std::size_t b = first; b < scan.boundCount; b += 2) {
      if (bounds[b + 1] == blockSize) {
        open = true;
        openStart = base + bounds[b];
      } else {
        takeField(bytes, base + bounds[b], base + bounds[b + 1]);
      }
    }
  }
  if (open) takeField(bytes, openStart, size);
}

void PieceShape::takeField(const char* bytes, std::size_t start, std::size_t end) {
  const bool startMark = isPathStartMark(std::string_view(bytes + start, end - start));
  const std::size_t readings = std::min<std::size_t>(fieldCount_ + 1, endAfter_.size());
  for (std::size_t j = 0; j < readings; ++j) endAfter_[j] = endAfter_[j].after(startMark);
  if (fieldCount_ < leadingEnds_.size()) {
    leadingEnds_[fieldCount_] = end;
    leadingIsStart_[fieldCount_] = startMark;
  }
  ++fieldCount_;
}

RecordState PieceShape::end(RecordState start, std::size_t& leadInEnd) const {
  std::size_t skipped = 0;
  while (start.fields != 0) {
    if (skipped == fieldCount_) {  // the record goes on past the piece
      leadInEnd = size_;
      return start;
    }
    start = start.after(leadingIsStart_[skipped++]);
  }
  leadInEnd = skipped == 0 ? 0 : leadingEnds_[skipped - 1];
  return endAfter_[skipped];
}

}  // namespace orvatrace
