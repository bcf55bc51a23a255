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
FieldScan scanFields(char* bytes, std::size_t size, FieldBound* bounds);

}  // namespace orvatrace

#endif  // ORVATRACE_GPSLOG_FIELD_SCAN_H_
