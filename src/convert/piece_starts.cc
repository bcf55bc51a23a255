#include "convert/piece_starts.h"

namespace orvatrace {

// The ring's bound. A slot is in use from the time its piece is read, or its
// start is settled ahead of it, until its piece has waited for its start.
// Pieces are written in order and each thread holds one piece at a time, so
// the pieces read and not yet written run from the one whose turn it is,
// t, to at most t + inFlight - 1, and a start is settled at most one piece
// beyond: the slots in use at any moment are those of t to t + inFlight,
// inFlight + 1 of them, every call coming from the thread of one of these
// pieces. A ring of that many slots would never give one of them the slot
// of another, which slot() recycles without a word; the ring keeps twice
// as many, a margin of a few bytes.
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
    std::size_t leadInEnd;
    start = s.shape->end(start, leadInEnd);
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
