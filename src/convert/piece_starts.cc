#include "convert/piece_starts.h"

namespace orvatrace {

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
