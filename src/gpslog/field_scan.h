#ifndef ORVATRACE_GPSLOG_FIELD_SCAN_H_
#define ORVATRACE_GPSLOG_FIELD_SCAN_H_

#include <cstddef>
#include <cstdint>

namespace orvatrace {

// Whitespace separates the fields of a log: space, tab, line feed, vertical
// tab, form feed and carriage return. Every other byte is field text.
constexpr bool isLogSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Bytes that scanFields looks at together, one bit each.
inline constexpr std::size_t kScanWidth = 64;
// An offset into a block. Two bytes halve the memory the bounds of a block
// take and the work of writing them.
using FieldBound = std::uint16_t;
// The largest block scanFields takes: its end offset must fit a FieldBound.
inline constexpr std::size_t kMaxScanSize = 0xFFFF / kScanWidth * kScanWidth;
// Entries that scanFields may write past the last bound it reports.
inline constexpr std::size_t kBoundsSlack = 16;

struct FieldScan {
  std::size_t boundCount;  // entries written to `bounds`, always even
  std::size_t lineFeeds;   // line feeds among the bytes
};

// Finds where the fields of a block begin and end, so that reading a record
// is a few array reads rather than a test of byte after byte.
//
// Writes to `bounds`, in pairs, the offset of each field's first byte and the
// offset just past its last; a field that runs to the end of the block ends
// at `size`. The byte before the block counts as whitespace. `bounds` must
// hold size + 1 + kBoundsSlack entries; `size` is at most kMaxScanSize. `bytes` must have room for
// `size` rounded up to a multiple of kScanWidth: the bytes after the data are overwritten with
// spaces.
// Never compiled into its caller: the record loop, which calls it once a
// block, keeps its registers for the records.
[[gnu::noinline]] FieldScan scanFields(char* bytes, std::size_t size, FieldBound* bounds);

// How a field that runs to the end of one block goes on in the next.
struct FieldGoingOn {
  std::size_t size;        // its bytes at the start of the block; none when that is whitespace
  bool toBlockEnd;         // it runs to the end of this block too
  std::size_t boundsUsed;  // 2 when the first pair of bounds is its part, else 0
};

// How a field that ran to the end of the block before goes on in the block
// of `blockSize` bytes whose bounds are `bounds`, `boundCount` of them: the
// one rule by which every reader of blocks follows a field across them.
constexpr FieldGoingOn fieldGoingOn(const FieldBound* bounds, std::size_t boundCount,
                                    std::size_t blockSize) {
  if (boundCount == 0 || bounds[0] != 0) return {0, false, 0};  // the block begins with whitespace
  return {bounds[1], bounds[1] == blockSize, 2};
}

}  // namespace orvatrace

#endif  // ORVATRACE_GPSLOG_FIELD_SCAN_H_
