#ifndef ORVATRACE_CONVERT_PIECE_DEFLATION_H_
#define ORVATRACE_CONVERT_PIECE_DEFLATION_H_

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <ostream>
#include <string_view>

#include "zip/deflated_document.h"
#include "zip/piece_deflater.h"
#include "zip/zip_archive_writer.h"

// The pieces of a KMZ document: each deflated by the thread that converted
// it, apart from the others, outside its turn, and put in the archive in a
// second order of turns, the write turns.
//
// Why a second order. Deflating a piece's text costs several times what
// converting it does; done in the piece's turn it would make the whole
// conversion one thread's work. So the text of a piece is settled in its
// turn (steps 5 to 7 of the protocol in piece_conversion.h) and deflated
// after it, while the next pieces take their turns:
//
//   5'. At the start of its turn the piece begins in the thread's deflater
//       (begin). Text converted in the turn (a head, or a body converted
//       again) goes into it as it is written; an accepted body's text, whose
//       path numbers are known only now, is only given its first number.
//       A body whose text outgrew the room kept for it, but that was
//       converted ahead to its end on a right guess, so that its counts
//       hold, is accepted too, and given the number of paths before it.
//   7.  The turn passes.
//   8.  Outside any turn, the accepted body's text goes into the deflater,
//       its numbers filled in, or the body that outgrew its room is
//       converted again straight into it (a timed piece's text and the
//       points of the paths it closed, see deferred_text.h), and the piece
//       is ended on a byte boundary (PieceDeflater::End::Flush) (finish).
//   9.  In its write turn, the pieces in log order once more, its compressed
//       bytes go into the archive and its CRC-32 and length into the entry's.
//
// The document's head and end are deflated by the caller's thread, before
// the first piece and after the last (DeflatedDocument).
//
// A piece whose compressed bytes are few (a piece of a timed document that
// only adds points to a path still open makes some bytes) is kept, copied,
// for its write turn, which the thread that passes the turn before it takes
// for it: its thread goes on with the next piece at once, instead of
// waiting behind a piece before it that is still being deflated.
//
// A piece whose compressed bytes fill the deflater's buffer (a quarter of a
// megabyte: more than a piece of an ordinary log makes) takes its write turn
// early and writes them as they come. When that happens in its turn, the
// thread waits for its write turn while it holds its turn, which cannot
// deadlock: every piece before it has passed its turn, and needs only the
// write turns of the pieces before it.
//
// A write of the archive that fails does so in a write turn, after pieces
// that follow may have passed their turns: it is kept (failed()), the next
// turn stops the conversion on it, and the conversion's result says
// WriteFailed. Every piece that has begun its turn takes its write turn,
// whatever its turn ended in, so that no piece after it waits in vain; a
// failure (an exception) on any thread stops the write turns with the turns
// (stop).
//
// Locks: the write turns' lock, like the turns', is innermost. A thread may
// wait for its write turn while it is in its turn, never the other way round.

namespace orvatrace {

// What the threads share of a KMZ document: the archive, the write turns,
// the pieces kept for theirs, and whether a write of the archive failed.
class DeflatedPieces {
 public:
  // The pieces go into `document`'s archive, after the text it was given.
  explicit DeflatedPieces(DeflatedDocument& document);

  // Stops every write turn after a failure on any thread.
  void stop();
  // Whether a write of the archive has failed; read at any time.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

 private:
  friend class PieceDeflation;
  // A piece that ended with few compressed bytes before its write turn came.
  struct Kept {
    bool used = false;
    std::size_t index = 0;
    std::size_t size = 0;
    std::uint32_t crc = 0;
    std::uint64_t textSize = 0;
  };
  static constexpr std::size_t kKeptPieces = 16;
  static constexpr std::size_t kKeptSize = std::size_t{1} << 12;

  // Waits for piece `index`'s write turn; false, at once, once stopped.
  bool awaitWriteTurn(std::size_t index);
  // Ends the write turn of the piece whose turn it is, and puts in the
  // archive the kept pieces that follow it, each in its write turn.
  void passWriteTurn();
  // Keeps the compressed bytes of piece `index`, which `deflater` has ended,
  // for its write turn, when they are few, room is left, and the turn has
  // not come yet: its thread then goes on at once. False when not kept.
  bool keep(std::size_t index, const PieceDeflater& deflater);
  // Puts a piece's compressed bytes in the archive, in its write turn.
  void append(std::string_view compressed, std::uint32_t crc, std::uint64_t textSize);

  ZipArchiveWriter& archive_;  // written in write turns only
  std::mutex mutex_;
  std::condition_variable passed_;
  std::size_t writeTurn_ = 0;  // the piece whose bytes go into the archive next
  bool stopped_ = false;
  std::array<Kept, kKeptPieces> kept_;
  std::unique_ptr<char[]> keptBytes_;  // kKeptSize for each
  std::atomic<bool> failed_ = false;
};

// One thread's deflater, made before the thread takes a piece, and the
// piece it is deflating: steps 5', 8 and 9 above. Used by its thread only.
class PieceDeflation : private CompressedSink {
 public:
  // Makes the deflater's state and buffers; throws std::bad_alloc when there
  // is no room for them.
  explicit PieceDeflation(DeflatedPieces& pieces);

  // Begins piece `index`, at the start of its turn.
  void begin(std::size_t index);
  // The text of the piece, deflated as it is written; a write fails once the
  // archive's has failed or the conversion has stopped.
  std::ostream& text() { return text_; }
  // Ends the piece and puts it in the archive in its write turn, after its
  // turn. Returns at once when the conversion has stopped.
  void finish();
  // Whether a write of the archive has failed, so that the conversion stops.
  bool archiveFailed() const { return pieces_.failed(); }

 private:
  // Compressed bytes that fill the deflater's buffer: written in the piece's
  // write turn, which is taken for them early.
  bool take(std::string_view bytes) override;
  bool awaitWriteTurn();

  DeflatedPieces& pieces_;
  PieceDeflater deflater_;
  std::ostream text_;  // over deflater_
  std::size_t index_ = 0;
  bool inWriteTurn_ = false;
};

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_PIECE_DEFLATION_H_
