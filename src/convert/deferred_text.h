#ifndef ORVATRACE_CONVERT_DEFERRED_TEXT_H_
#define ORVATRACE_CONVERT_DEFERRED_TEXT_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <streambuf>
#include <string_view>

#include "convert/convert_log.h"
#include "convert/path_spools.h"
#include "convert/turns.h"
#include "kml/kml_path_writer.h"

// The text of a timed document's piece, written in its turn and put into
// the document after it. In its turn a piece settles what goes where: the
// heads and ends of the paths it closes, the body's text converted ahead,
// and the points of closed paths that wait in the spools (PathSpools). After
// the turn its thread copies them, in that order, into the document (a KML
// document's in its write turn, the pieces in log order once more) or into
// its deflater (a KMZ document's, which takes the write turns of
// piece_deflation.h), while the next pieces take their turns; then the
// spools it copied from are free again.
//
// Text written in the turn is kept in a buffer of fixed size. When it
// outgrows the buffer (labels of a mebibyte), when a piece closes more paths
// than can be kept, or when a piece is converted in its turn rather than
// ahead, the text goes straight on (goStraight): what is kept is written at
// once, a KML document's once its write turn has come, and everything after
// it as it is written. A thread that waits for its write turn in its turn
// cannot deadlock: every piece before it has passed its turn, and needs only
// the write turns of the pieces before it.
//
// A write that fails after the turn, or a read of a spool, is kept for the
// next turn to stop the conversion on (DeferredPieces::failure).

namespace orvatrace {

// What the threads share of a timed document's pieces.
struct DeferredPieces {
  explicit DeferredPieces(std::span<const PathSpool> spools) : spools(spools) {}

  PathSpools spools;
  // A KML document's write turns; a KMZ document's pieces take those of
  // DeflatedPieces.
  Turns writeTurns;
  // The first failure after a turn: WriteFailed or SpoolFailed, else
  // Complete.
  std::atomic<ConversionStatus> failure = ConversionStatus::Complete;

  void fail(ConversionStatus reason) {
    ConversionStatus none = ConversionStatus::Complete;
    failure.compare_exchange_strong(none, reason, std::memory_order_relaxed);
  }
};

// One thread's deferred text, made before the thread takes a piece. Used by
// its thread only.
class DeferredText : private std::streambuf {
 public:
  explicit DeferredText(DeferredPieces& pieces);

  // At the start of piece `index`'s turn. Its text goes into `target` after
  // the turn: the document, whose write turns the piece then takes, or,
  // when `inWriteTurns` is false, the thread's deflater.
  void begin(std::size_t index, std::ostream& target, bool inWriteTurns);
  // The stream the turn writes into.
  std::ostream& text() { return text_; }
  // A failure after an earlier piece's turn, which stops the conversion;
  // Complete when there was none.
  ConversionStatus failedBefore() const { return pieces_.failure.load(std::memory_order_relaxed); }

  // Keeps the points of a closed path, in spool `spool`, to be copied after
  // the turn, after what text() was given so far. Returns false when they
  // cannot be kept: the text has gone straight on, and they are to be
  // copied now.
  bool keepPoints(std::size_t spool, const SpooledPoints& points);
  // Keeps the body's text converted ahead, its path numbers from
  // `firstNumber` on, or writes it straight on. Returns false when a write
  // failed. The text must stay valid until finish().
  bool keepBody(std::string_view text, const KmlPathWriter::MarkOffsets& marks,
                std::uint64_t firstNumber);

  // Writes what is kept and makes the text go straight on from here; returns
  // the target, or nullptr once the conversion has stopped.
  std::ostream* goStraight();
  // After the turn, whatever it ended in: writes what is kept, frees the
  // spools it was kept in, and passes the write turn.
  void finish();

 private:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int sync() override;
  // Writes what is kept into the target.
  void writeKept();
  void releaseSpools();

  struct Kept {
    std::size_t textEnd;  // of the text written before it
    bool isBody;
    std::size_t spool;
    SpooledPoints points;
    std::string_view body;
    const KmlPathWriter::MarkOffsets* marks;
    std::uint64_t firstNumber;
  };

  DeferredPieces& pieces_;
  std::unique_ptr<char[]> bytes_;
  std::ostream text_;  // over this
  SpoolCopyBuffer copyBuffer_;
  std::array<Kept, 8> kept_{};
  std::size_t keptCount_ = 0;
  std::size_t index_ = 0;
  std::ostream* target_ = nullptr;
  bool inWriteTurns_ = false;
  bool inWriteTurn_ = false;
  bool straight_ = true;  // nothing is kept before the first begin()
  bool stopped_ = false;
};

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_DEFERRED_TEXT_H_
