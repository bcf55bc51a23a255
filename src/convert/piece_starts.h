#ifndef ORVATRACE_CONVERT_PIECE_STARTS_H_
#define ORVATRACE_CONVERT_PIECE_STARTS_H_

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "gpslog/field_scan.h"
#include "gpslog/track_log_reader.h"

namespace orvatrace {

// Where the fields of a log stand in a record, as the reader counts them: how
// many of the record's fields came before, and whether its third was Start
// (it then has four fields, else five).
struct RecordState {
  std::uint8_t fields = 0;
  bool thirdIsStart = false;

  // The state of a record that the reader left unfinished.
  static RecordState of(const TrackLogReader::UnfinishedRecord& record) {
    return {static_cast<std::uint8_t>(record.fieldCount),
            record.fieldCount >= 3 && record.fields[2] == "Start"};
  }
  friend bool operator==(const RecordState&, const RecordState&) = default;
  // The state after one more field, `isStart` when that field is Start.
  RecordState after(bool isStart) const;
};

// What a piece of a log makes of each place in a record it may begin at,
// found by a quick pass over its fields before it is converted: a record
// begun before ends after the piece's first 0 to 4 fields, and from there
// on the piece is read from a record's start. Only the third field's Start
// changes a record's length, so a pass that follows five readings at once
// tells where each ends.
class PieceShape {
 public:
  // Finds the fields of `size` bytes, which must have kScanWidth writable
  // bytes after them; `bounds` holds kMaxScanSize + 1 + kBoundsSlack.
  void scan(char* bytes, std::size_t size, FieldBound* bounds);

  // The state at the end of the piece when it begins in `start`, and where
  // the record begun before ends in it: at `headEnd` bytes (0 when it
  // begins at a record; its size when the record goes on past it).
  RecordState end(RecordState start, std::size_t& headEnd) const;

 private:
  void takeField(const char* bytes, std::size_t start, std::size_t end);

  std::size_t size_ = 0;
  std::size_t fieldCount_ = 0;
  // The first five fields: where each ends and whether it is Start.
  std::array<std::size_t, 5> leadingEnds_{};
  std::array<bool, 5> leadingIsStart_{};
  // The state at the end when the piece is read from a record's start after
  // its first j fields, for j from 0 to 4.
  std::array<RecordState, 5> endAfter_{};
};

// The state each piece begins in, settled in log order as soon as what
// comes before is known: from a piece's shape (its scan ahead) or from its
// conversion in turn. Threads wait here for their piece's start.
//
// Its lock is taken alone: no other lock is taken while it is held, and it
// is never taken while another is held.
class PieceStarts {
 public:
  // For pieces of which at most `inFlight` are read and not yet written.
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
  std::vector<Slot> slots_;  // piece i in slot i % size
  bool stopped_ = false;
};

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_PIECE_STARTS_H_
