#include "zip/deflated_document.h"

namespace orvatrace {
namespace {

// The text written on the caller's thread is a head and an end, small; its
// deflated bytes go to the archive as they come.
constexpr std::size_t kTextOutput = std::size_t{1} << 14;

}  // namespace

DeflatedDocument::DeflatedDocument(std::ostream& archive, std::string_view name,
                                   ZipArchiveWriter::EntrySize size, ZipArchiveWriter::Zip64 zip64)
    : archive_(archive, name, size, zip64), deflater_(kLevel, kTextOutput), text_(&deflater_) {
  deflater_.beginPiece(archive_);
}

bool DeflatedDocument::endPiece() {
  text_.flush();
  const bool written = deflater_.endPiece(PieceDeflater::End::Flush) &&
                       archive_.appendPiece(deflater_) && text_.good();
  deflater_.beginPiece(archive_);
  return written;
}

bool DeflatedDocument::finish() {
  text_.flush();
  return deflater_.endPiece(PieceDeflater::End::Final) && archive_.appendPiece(deflater_) &&
         archive_.finish() && text_.good();
}

}  // namespace orvatrace
