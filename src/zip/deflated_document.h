#ifndef ORVATRACE_ZIP_DEFLATED_DOCUMENT_H_
#define ORVATRACE_ZIP_DEFLATED_DOCUMENT_H_

#include <cstddef>
#include <ostream>
#include <string_view>

#include "zip/piece_deflater.h"
#include "zip/zip_archive_writer.h"

namespace orvatrace {

// A document written as the one deflated entry of a ZIP archive (a KMZ
// holds its KML document as doc.kml). What is written to text() is deflated
// on the writing thread, straight into the archive; pieces deflated
// elsewhere, on other threads, may come between, appended to archive() in
// order after endPiece().
//
// The archive's failures are its stream's (see ZipArchiveWriter); text()
// fails with it. All memory is made by the constructor.
class DeflatedDocument {
 public:
  // zlib's level for every piece of the document: within a few percent of
  // the size that the default level, 6, makes of a document's text, at
  // half again its speed.
  static constexpr int kLevel = 5;
  // Bytes of compressed text kept by a piece's deflater before they go to
  // the archive: more than a piece of a document's text makes.
  static constexpr std::size_t kPieceOutput = std::size_t{1} << 18;

  // Writes the archive's first bytes to `archive`, borrowed, for the entry
  // `name`, of the size `size` (see ZipArchiveWriter).
  DeflatedDocument(std::ostream& archive, std::string_view name,
                   ZipArchiveWriter::EntrySize size = ZipArchiveWriter::EntrySize::Any,
                   ZipArchiveWriter::Zip64 zip64 = ZipArchiveWriter::Zip64::AsNeeded);

  // The document's text, deflated as it is written.
  std::ostream& text() { return text_; }
  // Ends what text() was given as a piece of its own, so that pieces
  // deflated elsewhere may follow it in archive(); text() goes on with a
  // new piece after them. Returns false when a write failed.
  bool endPiece();
  // Where pieces deflated elsewhere go, after endPiece() and before the
  // text() written after them is deflated.
  ZipArchiveWriter& archive() { return archive_; }

  // Ends the document with the text written since the last endPiece() and
  // writes the rest of the archive. Returns false when a write failed.
  bool finish();

 private:
  ZipArchiveWriter archive_;
  PieceDeflater deflater_;
  std::ostream text_;
};

}  // namespace orvatrace

#endif  // ORVATRACE_ZIP_DEFLATED_DOCUMENT_H_
