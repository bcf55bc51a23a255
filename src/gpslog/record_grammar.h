#ifndef ORVATRACE_GPSLOG_RECORD_GRAMMAR_H_
#define ORVATRACE_GPSLOG_RECORD_GRAMMAR_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gpslog/field_scan.h"

namespace orvatrace {

// The grammar of a track log. Fields are separated by whitespace
// (isLogSpace) and make records one after another, not tied to lines. The
// rule: a record has four fields when its third is exactly "Start", and
// five otherwise.
//
//   label1 label2 Start x                         a path start
//   label1 label2 latitude longitude altitude     a point
//
// Every reading of a log counts records by this rule alone: the reader as it
// reads them (TrackLogReader), and the quick pass that finds where in a
// record a piece of a log ends for each place it may begin at (PieceShape).

inline constexpr int kMaxRecordFields = 5;

// Whether the third field of a record makes it a path start.
constexpr bool isPathStartMark(std::string_view thirdField) { return thirdField == "Start"; }

// The number of fields of a path start, or of a point.
constexpr int recordFieldCount(bool pathStart) { return pathStart ? 4 : 5; }

// Where a reading of a log stands in a record: how many of the record's
// fields came before, and whether its third was Start. Six states are
// reachable:
//
//   {0, false}  between records: the next field begins one
//   {1, false}  after a record's first field
//   {2, false}  after its second
//   {3, false}  after a third other than Start: a point, two fields to go
//   {3, true}   after a third of Start: a path start, one field to go
//   {4, false}  after a point's fourth field
struct RecordState {
  std::uint8_t fields = 0;
  bool thirdIsStart = false;

  friend bool operator==(const RecordState&, const RecordState&) = default;
  // The state after one more field, `startMark` when that field is exactly
  // Start; {0, false} once it ends the record.
  RecordState after(bool startMark) const;
};

// What a piece of a log makes of each place in a record it may begin at,
// found by a quick pass over its fields before it is read: a record begun
// before ends after the piece's first 0 to 4 fields, and from there on the
// piece is read from a record's start. Only the third field's Start changes
// a record's length, so a pass that follows five readings at once tells
// where each ends.
class PieceShape {
 public:
  // Finds the fields of `size` bytes, which must have kScanWidth writable
  // bytes after them; `bounds` holds kMaxScanSize + 1 + kBoundsSlack.
  void scan(char* bytes, std::size_t size, FieldBound* bounds);

  // The state at the end of the piece when it begins in `start`, and where
  // the record begun before ends in it: at `leadInEnd` bytes (0 when it
  // begins at a record; its size when the record goes on past it).
  RecordState end(RecordState start, std::size_t& leadInEnd) const;

 private:
  void takeField(const char* bytes, std::size_t start, std::size_t end);

  std::size_t size_ = 0;
  std::size_t fieldCount_ = 0;
  // The first five fields: where each ends and whether it is Start.
  std::array<std::size_t, kMaxRecordFields> leadingEnds_{};
  std::array<bool, kMaxRecordFields> leadingIsStart_{};
  // The state at the end when the piece is read from a record's start after
  // its first j fields, for j from 0 to 4.
  std::array<RecordState, kMaxRecordFields> endAfter_{};
};

}  // namespace orvatrace

#endif  // ORVATRACE_GPSLOG_RECORD_GRAMMAR_H_
