#ifndef ORVATRACE_ZIP_ZIP_ARCHIVE_WRITER_H_
#define ORVATRACE_ZIP_ZIP_ARCHIVE_WRITER_H_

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
// The entry may pass 4 GiB, which is known only at its end, so it is ZIP64
// from the start, as a reader of the stream must know before the data: the
// local header has a ZIP64 extra field (its sizes zero, as the header's
// own) and needs version 4.5, and the descriptor's sizes take 64 bits. The
// central directory, read from the archive's end, says only what the sizes
// need: when they do not fit in 32 bits, its entry gives them in a ZIP64
// extra field, and when they or the central directory's offset do not, a
// ZIP64 end of central directory record and its locator come before the
// end record, whose fields then say to look there. The entry needs version
// 4.5 in the central directory too. Its modification time is fixed at
// 1980-01-01 00:00, the earliest a ZIP holds, so that the same text makes
// the same archive.
//
// Failures are the stream's: a failed write sets its badbit, and every
// operation after it writes nothing.
class ZipArchiveWriter : public CompressedSink {
 public:
  // Whether the central directory's ZIP64 extra field and the ZIP64 end
  // records are written only when needed or always (which lets a test read
  // them without a 4 GiB archive).
  enum class Zip64 { AsNeeded, Always };

  // Writes the local header of the entry `name` to `out`, borrowed.
  ZipArchiveWriter(std::ostream& out, std::string_view name, Zip64 zip64 = Zip64::AsNeeded);

  // Appends compressed bytes of the entry's data (what a deflater spills).
  bool take(std::string_view bytes) override;
  // Appends the rest of the piece that `deflater` has ended, and counts the
  // piece's text, whose compressed bytes must all have been appended then.
  bool appendPiece(const PieceDeflater& deflater);
  // The same for a piece's compressed bytes kept apart from its deflater:
  // all of them, and its text's CRC-32 and length.
  bool appendPiece(std::string_view compressed, std::uint32_t crc, std::uint64_t textSize);

  // Writes the data descriptor, the central directory and the end records,
  // once the last piece, which ended with the final block, is appended.
  // Returns false when a write of the archive failed.
  bool finish();

  // The entry's text so far: its CRC-32 and length.
  std::uint32_t crc() const { return crc_; }
  std::uint64_t textSize() const { return textSize_; }

 private:
  std::ostream& out_;
  std::string name_;
  Zip64 zip64_;
  std::uint64_t compressedSize_ = 0;
  std::uint32_t crc_ = 0;
  std::uint64_t textSize_ = 0;
};

}  // namespace orvatrace

#endif  // ORVATRACE_ZIP_ZIP_ARCHIVE_WRITER_H_
