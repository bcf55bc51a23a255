#include "convert/piece_starts.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace orvatrace {

RecordState RecordState::after(bool isStart) const {
  RecordState next = *this;
  if (fields == 2) next.thirdIsStart = isStart;
  ++next.fields;
  if (next.fields == 5 || (next.fields == 4 && next.thirdIsStart)) return RecordState();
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
      if (scan.boundCount > 0 && bounds[0] == 0) {
        if (bounds[1] < blockSize) {
          takeField(bytes, openStart, base + bounds[1]);
          open = false;
        }
        first = 2;
      } else {
        takeField(bytes, openStart, base);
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
  const bool isStart = std::string_view(bytes + start, end - start) == "Start";
  const std::size_t readings = std::min<std::size_t>(fieldCount_ + 1, endAfter_.size());
  for (std::size_t j = 0; j < readings; ++j) endAfter_[j] = endAfter_[j].after(isStart);
  if (fieldCount_ < leadingEnds_.size()) {
    leadingEnds_[fieldCount_] = end;
    leadingIsStart_[fieldCount_] = isStart;
  }
  ++fieldCount_;
}

RecordState PieceShape::end(RecordState start, std::size_t& headEnd) const {
  std::size_t skipped = 0;
  while (start.fields != 0) {
    if (skipped == fieldCount_) {  // the record goes on past the piece
      headEnd = size_;
      return start;
    }
    start = start.after(leadingIsStart_[skipped++]);
  }
  headEnd = skipped == 0 ? 0 : leadingEnds_[skipped - 1];
  return endAfter_[skipped];
}

PieceStarts::PieceStarts(std::size_t inFlight) : slots_(2 * inFlight + 2) {
  slot(0).startKnown = true;  // the log begins at a record
}

PieceStarts::Slot& PieceStarts::slot(std::size_t index) {
  Slot& s = slots_[index % slots_.size()];
  if (s.index != index) s = Slot{index, false, RecordState(), nullptr};
  return s;
}

void PieceStarts::shapeKnown(std::size_t index, const PieceShape* shape) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    Slot& s = slot(index);
    s.shape = shape;
    if (!s.startKnown) return;
    settle(index, s.start);
  }
  settled_.notify_all();
}

void PieceStarts::endKnown(std::size_t index, RecordState end) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (slot(index + 1).startKnown) return;
    settle(index + 1, end);
  }
  settled_.notify_all();
}

// Settles the start of piece `index` and of each piece after it whose
// shape is known.
void PieceStarts::settle(std::size_t index, RecordState start) {
  for (;;) {
    Slot& s = slot(index);
    s.startKnown = true;
    s.start = start;
    if (s.shape == nullptr) return;
    std::size_t headEnd;
    start = s.shape->end(start, headEnd);
    ++index;
    if (slot(index).startKnown) return;
  }
}

bool PieceStarts::await(std::size_t index, RecordState& start) {
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [&] { return stopped_ || slot(index).startKnown; });
  if (stopped_) return false;
  start = slot(index).start;
  return true;
}

void PieceStarts::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  settled_.notify_all();
}

}  // namespace orvatrace
