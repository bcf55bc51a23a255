#ifndef ORVATRACE_FRONTEND_PIECE_CONVERTER_H_
#define ORVATRACE_FRONTEND_PIECE_CONVERTER_H_

#include <cstddef>
#include <cstdint>
#include <istream>
#include <streambuf>
#include <string_view>

#include "frontend/run_converter.h"
#include "gpslog/track_log_reader.h"

namespace orvatrace {

struct PieceOptions {
  // Threads that convert pieces, the caller's among them; fewer when the
  // system refuses more.
  unsigned workers = 4;
  // Bytes read for each piece: enough that taking turns costs little, few
  // enough that the threads' buffers stay small.
  std::size_t pieceSize = std::size_t{3} << 18;
  // The document text of a piece that is kept in memory until its turn; a
  // piece with more is converted again when its turn comes, straight into
  // the document. The text of a point is never longer than its record, so
  // this leaves room for some hundred path starts.
  std::size_t outputLimit = pieceSize + (std::size_t{1} << 16);
};

struct PieceOutcome {
  // End, ReadError or FieldTooLong.
  TrackLogReader::Status status = TrackLogReader::Status::End;
  std::uint64_t errorLine = 0;  // with FieldTooLong
  std::uint64_t pathCount = 0;  // paths written; the last of them is open
  bool writeFailed = false;
};

// Converts every record of `log` into the paths of a document whose head
// is in `document` already, as convertRecords does, but a piece of the log
// at a time on several threads: each thread reads a piece in turn, converts
// it, and writes its text to the document in turn. Reading, converting and
// writing a piece all on one processor spares moving the log and the
// document between processors' caches, which costs as much as the work.
//
// A piece ends after a line feed, so its first record is taken to begin its
// first line, and its paths are numbered once the ones before are counted.
// A piece that proves to begin inside a record, or to follow no path when
// one was taken to be open, is converted again when its turn comes; so is
// one whose text outgrows PieceOptions::outputLimit. The document's bytes,
// the warnings and the outcome are those of a conversion in one go.
//
// Both streams are borrowed and must report failures by their state, not
// by exceptions. An exception in any thread stops them all and is thrown
// again here.
PieceOutcome convertInPieces(std::istream& log, std::streambuf& document, std::string_view lineEnd,
                             WarningReporter& warnings, const PieceOptions& options = {});

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_PIECE_CONVERTER_H_
