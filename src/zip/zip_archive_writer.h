#ifndef ORVATRACE_ZIP_ZIP_ARCHIVE_WRITER_H_
#define ORVATRACE_ZIP_ZIP_ARCHIVE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "zip/piece_deflater.h"

namespace orvatrace {

// Writes a ZIP archive of one deflated entry to a stream, front to back, as
// a stream allows: the entry's local header first, its sizes left for the
// data descriptor after its data; then its data, deflated in pieces (see
// PieceDeflater), as they come; then the descriptor, the central directory
// and the end of central directory record.
//
// Whether the entry passes 4 GiB is known only at its end, long after its
// local header, and a reader of the archive as a stream (from a pipe) reads
// the descriptor's sizes as 64 bits when the local header has a ZIP64 extra
// field and as 32 when it has none. So the caller says beforehand what the
// entry may be (EntrySize):
// - Small, promised below 4 GiB: the entry is written as every reader of
//   ZIP reads it, needing version 2.0, with no extra field and 32-bit sizes
//   in the descriptor. Readers that take the descriptor's width from the
//   entry's size instead, as Java's ZipInputStream and Info-ZIP's funzip
//   do, read only this form below 4 GiB.
// - Any size: the entry is ZIP64 from the start: the local header has a
//   ZIP64 extra field (its sizes zero, as the header's own) and needs
//   version 4.5, and the descriptor's sizes take 64 bits.
// The central directory, read from the archive's end, says only what the
// sizes need: when they do not fit in 32 bits, its entry gives them in a
// ZIP64 extra field, and when they or the central directory's offset do
// not, a ZIP64 end of central directory record and its locator come before
// the end record, whose fields then say to look there. The entry needs
// version 4.5 there whenever anything of it is ZIP64. Its modification time
// is fixed at 1980-01-01 00:00, the earliest a ZIP holds, so that the same
// text makes the same archive.
//
// Failures are the stream's: a failed write sets its badbit, and every
// operation after it writes nothing. A Small entry whose text or
// compressed bytes would reach kSmallLimit fails the archive the same way
// (oversized()), its compressed bytes past the limit unwritten: no
// descriptor is written that could not hold its sizes. Promising Small
// when the entry may grow that large is the caller's mistake.
class ZipArchiveWriter : public CompressedSink {
 public:
  // What the caller knows of the entry's size before any of it is written.
  enum class EntrySize {
    Small,  // its text and its compressed bytes each stay below kSmallLimit
    Any,
  };
  // What neither size of a Small entry may reach: 0xffffffff in a 32-bit
  // size means "in the ZIP64 extra field".
  static constexpr std::uint64_t kSmallLimit = 0xffffffff;

  // Whether the central directory's ZIP64 extra field and the ZIP64 end
  // records are written only when needed or always (which lets a test read
  // them without a 4 GiB archive).
  enum class Zip64 { AsNeeded, Always };

  // Writes the local header of the entry `name` to `out`, borrowed, in the
  // form that `size` asks for.
  ZipArchiveWriter(std::ostream& out, std::string_view name, EntrySize size = EntrySize::Any,
                   Zip64 zip64 = Zip64::AsNeeded);

  // Appends compressed bytes of the entry's data (what a deflater spills).
  bool take(std::string_view bytes) override;
  // Appends the rest of the piece that `deflater` has ended, and counts the
  // piece's text, whose compressed bytes must all have been appended then.
  bool appendPiece(const PieceDeflater& deflater);
  // Counts a piece's text, CRC-32 and length, whose compressed bytes have
  // all been taken.
  bool countPiece(std::uint32_t crc, std::uint64_t textSize);

  // Writes the data descriptor, the central directory and the end records,
  // once the last piece, which ended with the final block, is appended.
  // Returns false when a write of the archive failed.
  bool finish();

  // The entry's text so far: its CRC-32 and length.
  std::uint32_t crc() const { return crc_; }
  std::uint64_t textSize() const { return textSize_; }
  // True once a Small entry was about to reach kSmallLimit, which failed
  // the archive.
  bool oversized() const { return oversized_; }

 private:
  std::ostream& out_;
  std::string name_;
  EntrySize size_;
  Zip64 zip64_;
  std::uint64_t compressedSize_ = 0;
  std::uint32_t crc_ = 0;
  std::uint64_t textSize_ = 0;
  bool oversized_ = false;
  std::size_t headerSize_ = 0;  // of the local header, where the data begins

  // Fails the archive of a Small entry that would reach kSmallLimit.
  void failOversized();
};

}  // namespace orvatrace

#endif  // ORVATRACE_ZIP_ZIP_ARCHIVE_WRITER_H_
