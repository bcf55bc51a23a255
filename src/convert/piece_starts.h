#ifndef ORVATRACE_CONVERT_PIECE_STARTS_H_
#define ORVATRACE_CONVERT_PIECE_STARTS_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "gpslog/record_grammar.h"

namespace orvatrace {

// The state each piece begins in, settled in log order as soon as what
// comes before is known: from a piece's shape (its scan ahead) or from its
// conversion in turn. Threads wait here for their piece's start.
//
// Its lock is taken alone: no other lock is taken while it is held, and it
// is never taken while another is held.
class PieceStarts {
 public:
  // For pieces of which at most `inFlight` are read and not yet written,
  // and which are written in order: it keeps a ring of 2 * inFlight + 2
  // slots, and reuses the slot of a piece a ring's length back.
  explicit PieceStarts(std::size_t inFlight);

  // Piece `index` has `shape`, which stays valid until the piece has waited
  // for its start.
  void shapeKnown(std::size_t index, const PieceShape* shape);
  // Piece `index` has been written, and ends in `end`.
  void endKnown(std::size_t index, RecordState end);
  // Waits until the start of piece `index` is settled. Returns false at once
  // when the conversion has stopped.
  bool await(std::size_t index, RecordState& start);
  void stop();

 private:
  struct Slot {
    std::size_t index = SIZE_MAX;  // the piece whose start and shape these are
    bool startKnown = false;
    RecordState start;
    const PieceShape* shape = nullptr;
  };
  Slot& slot(std::size_t index);
  void settle(std::size_t index, RecordState start);

  std::mutex mutex_;
  std::condition_variable settled_;
  std::vector<Slot> slots_;  // piece i in slot i % size (see the constructor)
  bool stopped_ = false;
};

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_PIECE_STARTS_H_
