#ifndef ORVATRACE_CONVERT_PIECE_CONVERSION_H_
#define ORVATRACE_CONVERT_PIECE_CONVERSION_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "convert/convert_log.h"
#include "convert/deferred_text.h"
#include "convert/piece_deflation.h"
#include "convert/piece_handover.h"
#include "convert/record_loop.h"
#include "convert/timed_paths.h"
#include "convert/warning_sink.h"
#include "gpslog/field_scan.h"
#include "gpslog/record_grammar.h"
#include "gpslog/track_log_reader.h"
#include "kml/kml_path_writer.h"

// The conversion in pieces: how convertLog converts a log a piece at a time
// on several threads, and makes the document that a conversion in one go
// makes, byte for byte.
//
// Why pieces. The log is read a piece at a time (ConversionOptions::
// pieceSize, 768 KiB; a piece ends after its last line feed, or after its
// last whitespace, so that no field is cut) by several threads at once
// (ConversionOptions::workers, four, or fewer where there are fewer cores):
// each reads a piece in turn, converts it, and writes its text to the
// document in turn. A piece is read, converted and written all on one
// processor: moving the log and the document between processors' caches
// costs as much as the conversion itself, and an earlier design that read,
// converted and wrote on three threads of their own ran no faster on three
// cores than on one whenever the machine was busy.
//
// What a piece depends on. Its text depends on the pieces before it only
// through the number of its first path, whether a path is open, and where in
// a record it begins (records are not tied to lines, see record_grammar.h).
// So a piece is split in two: its head, the fields that end a record begun
// in the pieces before, and its body, the rest, which begins at a record.
// The body is converted ahead of the piece's turn into text of its own,
// taken to follow an open path whenever a piece comes before it, its path
// numbers left as marks; in its turn the head is converted straight into
// the document, and the body's text follows it with the numbers filled in.
// While pieces begin at records, as in a log of one record a line, the head
// is empty. Once a piece proves to begin inside a record (one field a line,
// no line feeds, a record cut short in the middle), starts vary: every piece
// after it settles where it begins before it is converted ahead. A quick
// pass over its fields (PieceShape) finds where it would end for each place
// in a record it may begin at, and the pieces before tell which place is its
// own (PieceStarts). A body that proves to be converted on a wrong guess, or
// whose text outgrows the room kept for it, is converted again in its turn,
// straight into the document (see BodyVerdict). A timed document
// (ConversionOptions::time) writes each path once it closes, its points kept
// apart until then (TimedPaths): a body is converted ahead into the worker's
// memory, taken to go on from an open path whose valid times come before its
// own; in turn the conversion's own TimedPaths checks that guess and takes
// the body's points over (step 6), or the body is converted again; the
// paths closed in turn are copied into the document after it (step 8). The
// tests and the fuzz target compare the document, the warnings and the
// result with those of the conversion in one go, with pieces of a few bytes,
// for logs of every shape.
//
// The protocol. Every thread, the caller's and the helpers alike, runs the
// same loop over the pieces, each with a PieceWorker of its own:
//
//   1. Read under the lock. The next piece of the log is read into the
//      worker's buffer at readPoint(), the bytes that the piece before
//      carried over (a line begun, or a field that may yet prove too long)
//      put just ahead of it; the piece gets the next index. A long piece
//      (isLongPiece, after a long field) is read only by the threads that
//      may (ConversionOptions::longPieceWorkers); another waits for the
//      piece after it, while those convert the pieces before, which need no
//      read. The loop ends here once the log is read or the conversion has
//      stopped. A read that fails loses what it read itself, so a piece is
//      read in parts that end where the conversion in one go ends its
//      blocks: a piece whose read fails holds at least the bytes before the
//      failure that one go converts, and is converted wholly in turn (step
//      5) up to them, its record cut by the failure left unfinished.
//   2. When starts vary, scan the shape and await the start: scanShape(),
//      handed to PieceStarts::shapeKnown, then PieceStarts::await gives the
//      state the piece begins in, and PieceShape::end where its head ends.
//      Otherwise the piece is taken to begin at a record: no head.
//   3. Convert ahead: convertAhead() converts the body into the worker's
//      text, as told above; what it makes is a ConvertedAhead.
//   4. Await the turn: Turns::await, until every piece before is written.
//   5. Convert the head in turn: writeInTurn() converts the head straight
//      into the document, going on from the pieces before (PieceHandover).
//   6. Accept the body or convert it again: judgeBody() tells whether the
//      body's text holds; if so it is written with its path numbers and its
//      counts are added to the handover; if not, the body is converted again
//      in turn, straight into the document. A body that began inside a
//      record makes starts vary from then on.
//   7. Hand over and pass the turn: the handover holds where the piece
//      ended; PieceStarts::endKnown tells the next piece the state it begins
//      in, and Turns::pass lets the next piece write. After the last piece,
//      or a failure (a read error, a field too long, a failed write), the
//      turn is passed with AfterTurn::Stop instead, and PieceStarts::stop
//      wakes every thread that waits, to end its loop.
//   8. After the turn (afterTurn): a timed document's piece writes the text
//      it kept in its turn, and the points of the paths it closed, which
//      wait in the spools (deferred_text.h, which tells how steps 5 and 6
//      then write into the thread's deferred text). A KMZ document's piece
//      is deflated and put in the archive in its write turn (steps 8 and 9
//      of piece_deflation.h, which also tells how steps 5 and 6 then write
//      into the thread's deflater instead of the document, and why the
//      deflating waits until after the turn).
//
// Which thread does what. Steps 1 to 3 run on several threads at once, each on
// its own piece; steps 5 to 7 run only on the thread whose turn it is, in log
// order, and only they touch the document, the warning sink and the
// WrittenSoFar (but for its two counters, which steps 2 and 3 read), but
// that a timed KML document is written only in write turns. Step 8 runs on
// several threads at once, and touches the archive, or a timed document,
// only in the piece's write turn. The caller's thread reads the first piece,
// starts the helpers once the log proves longer than a piece, takes part like
// them, and joins them at the end. A helper makes all it needs before it
// takes a piece, so one that the system refuses memory or a thread leaves its
// part to the others; only the caller's thread running out of memory stops
// the conversion. A failure (an exception) on any thread stops every thread
// (Turns::fail, PieceStarts::stop, and the write turns and spools of KMZ and
// timed documents) and is thrown again to the caller.
//
// Locks, from outermost to innermost; no thread holds more than these two
// at once, in this order:
//   - the read lock (step 1), under which Turns::stopped() is asked, and
//     which a thread that waits for a long piece to be read waits on;
//   - the turn lock (Turns), innermost: nothing is locked while it is held.
// The locks of PieceStarts, of PathSpools and of the write turns are taken
// alone: nothing else is locked while one is held, and none is taken while
// another lock is held. The counters of WrittenSoFar, written in turn and
// read ahead of turns, are atomic.
//
// Memory. A piece is read where it lies in its thread's buffer: no field is
// copied, however long, but for the bytes a piece carries over, which go
// straight from the buffer of the piece before to the next one's. A buffer
// holds the longest field and a little more (pieceRoom): a piece after a
// long field carried over reads less than a piece size. Only the fields of a
// record that a piece ends inside are kept for the next piece, in room made
// once before the helpers start (PieceHandover::reserveFields). Each piece
// is read to an address that agrees with its place in the log modulo 64
// (kReadAlignment). A warning's line is counted only for the first
// WarningSink::kWithLines warnings, those shown, from the line counted
// before it.

namespace orvatrace {

// A piece of the log as step 1 read it.
struct Piece {
  std::size_t index = 0;  // from 0, in log order
  char* bytes = nullptr;  // in the buffer of the worker that read it
  std::size_t size = 0;
  bool last = false;  // the log ends with it
  bool readError = false;
};

// The most bytes that a piece carries over to the next: the rest of a line
// after its last line feed, or a field that may yet prove not too long.
inline std::size_t carryCapacity(const ConversionOptions& options) {
  return std::max(options.pieceSize, TrackLogReader::kMaxFieldLength);
}

// Each piece is read to an address that agrees with its place in the log
// modulo this, the place being a multiple of it: where the two disagree,
// some processors take several times as long to copy the bytes from the
// system's cache.
inline constexpr std::size_t kReadAlignment = 64;

// The least that a piece reads after the bytes carried over, however many.
inline constexpr std::size_t kLeastRead = std::size_t{1} << 16;

// The most bytes that a piece holds, those carried over and those read: a
// worker's buffer. A piece after a long field carried over reads fewer than
// a piece size, so that a field of the longest length costs each thread
// only this much, not that and a piece size.
inline std::size_t pieceRoom(const ConversionOptions& options) {
  return carryCapacity(options) + std::min(options.pieceSize, kLeastRead);
}

// Whether a piece after `carried` bytes carried over holds more than a piece
// size and kLeastRead: only ConversionOptions::longPieceWorkers threads read
// such pieces.
inline bool isLongPiece(const ConversionOptions& options, std::size_t carried) {
  return carried > std::min(options.pieceSize, kLeastRead);
}

// How many bytes a piece reads after `carried` bytes carried over: a piece
// size, or else as many of kReadAlignment as fit in pieceRoom(), at least
// kLeastRead.
inline std::size_t pieceRead(const ConversionOptions& options, std::size_t carried) {
  const std::size_t room = pieceRoom(options) - carried;
  return room >= options.pieceSize ? options.pieceSize : room / kReadAlignment * kReadAlignment;
}

// What the pieces written so far leave, and where the one whose turn it is
// writes. Used only by the thread whose turn it is (steps 5 to 7), but for
// the two counters, which the others read ahead of their turns.
struct WrittenSoFar {
  WrittenSoFar(std::ostream& document, WarningSink& warnings)
      : document(document), warnings(warnings) {}

  // How many warnings may yet be shown with their lines; read ahead of
  // turns, so that a piece works out no more lines than can be shown.
  std::size_t warningRoom() const;
  // Passes on `list`, its lines after `linesBefore`, in turn.
  void passOn(const WarningList& list, std::uint64_t linesBefore);

  std::ostream& document;
  WarningSink& warnings;
  PieceHandover handover;
  ConversionResult result;  // the result so far; pathCount once a piece has ended well
  // A timed document's paths, if it is one: their open path goes on from
  // piece to piece.
  std::unique_ptr<TimedPaths> timedPaths;
  // Whether pieces have been seen to begin inside records (step 6); each
  // piece read after it is set settles its start (step 2).
  std::atomic<bool> startsVary = false;
  // Warnings passed on with their lines.
  std::atomic<std::uint64_t> warningsPassed = 0;
};

// What converting a piece's body ahead made (step 3): all that its turn
// needs to put the body in the document without converting it again. Every
// count in it is from the body's own start, as if the log began there; the
// turn adds those of the pieces before (PieceHandover::append). The body is
// the whole piece unless starts vary.
struct ConvertedAhead {
  std::size_t headSize = 0;  // where the body begins in the piece
  // The body's text, path numbers left out; valid until the next
  // convertAhead of the same worker.
  std::string_view text;
  // Every write to the text succeeded: it fitted the room kept for it.
  bool fits = false;
  // The text did not fit, but the body was converted to its end, so that
  // every count below holds (a KMZ document's, untimed, only).
  bool convertedWhole = false;
  // The marks of the path numbers left out, as offsets into the text.
  KmlPathWriter::MarkOffsets marks;
  std::uint64_t pathCount = 0;  // paths begun in the body
  std::uint64_t lines = 0;      // line feeds in the body
  // End, or FieldTooLong at errorLine (never ReadError: the body is in memory).
  TrackLogReader::Status status = TrackLogReader::Status::End;
  std::uint64_t errorLine = 0;
  // The record the body ended inside, if any: its fields lie in the piece,
  // in the worker's buffer.
  TrackLogReader::UnfinishedFields unfinished;
  WarningList warnings;
};

// Whether the body's text converted ahead goes into the document (step 6).
enum class BodyVerdict {
  // Its text goes in as it is, path numbers filled in.
  Accepted,
  // The pieces before ended inside a record, so the body, taken to begin at
  // one, does not: it is converted again, and starts vary from then on.
  BeganInsideRecord,
  // Its text outgrew the room kept for it (ConversionOptions::outputLimit):
  // it is converted again, straight into the document. (A KMZ document's
  // untimed body converted to its end on a right guess of the open path is
  // converted again after the turn instead, straight into the deflater.)
  TextTooLong,
  // It was taken to follow an open path and none is open, or the other way
  // round: its first points would fall into the wrong path. It is converted
  // again.
  PathGuessWrong,
};

// The verdict on the body of `piece` as converted ahead, once the pieces
// before and the head have left `handover`.
BodyVerdict judgeBody(const Piece& piece, const ConvertedAhead& ahead,
                      const PieceHandover& handover);

// Whether the body of `piece` is converted ahead as if a path were open
// before it: the last path of the pieces before, if any, is open.
constexpr bool assumesOpenPath(const Piece& piece) { return piece.index > 0; }

// One thread's buffers, and the steps of the protocol that work on its
// piece: scanShape (2), convertAhead (3) and writeInTurn (5 and 6). Used
// by its own thread only.
//
// Contract: convertAhead(piece, …) runs before the piece's turn, on the
// bytes read to readPoint(…); writeInTurn(piece, …) runs in its turn, once
// convertAhead has run for the same piece (unless the piece had a read
// error); the buffer keeps the piece until then.
class PieceWorker {
 public:
  // Everything a piece of ordinary fields needs is made here, so that a
  // thread that has its worker needs memory only for long fields; with
  // `deflated`, the pieces of a KMZ document, its deflater too.
  PieceWorker(const ConversionOptions& options, std::string_view lineEnd, const DocumentForm& form,
              DeflatedPieces* deflated, DeferredPieces* deferred);

  // Where a piece is read to after `carried` bytes carried over from the
  // piece before, which go just before it: an address of kReadAlignment,
  // with room after it for pieceRead(options, carried) bytes.
  char* readPoint(std::size_t carried) const;

  // Finds the piece's shape, for its start to be settled before it is
  // converted ahead; valid until the next scan.
  const PieceShape& scanShape(const Piece& piece);
  const PieceShape& shape() const { return shape_; }

  // Converts the piece's body, from `headSize` on, into the worker's text.
  // `warningRoom` is how many warnings may yet be shown.
  void convertAhead(const Piece& piece, std::size_t headSize, std::size_t warningRoom);

  // In turn: puts the piece in the document after what the pieces before
  // left in `written`. Returns true when the piece ended well and the
  // conversion may go on to the next; false when it stops, the reason in
  // written.result.
  bool writeInTurn(const Piece& piece, WrittenSoFar& written);
  // After the piece's turn, whatever it ended in (step 8): writes what a
  // timed piece kept of its text (deferred_text.h); for a KMZ document,
  // deflates what is left of its text (an accepted body's, or a body whose
  // text outgrew its room, converted again here) and puts it in the archive
  // in its write turn. Does nothing else for a KML document.
  void afterTurn();

 private:
  // Keeps a piece's document text in a buffer of fixed size. A write that
  // does not fit fails; or, when `overflowGoesOn`, it succeeds and the text
  // is lost (overflowed()), so that the conversion goes on to count what
  // the body holds.
  class PieceText : public std::streambuf {
   public:
    PieceText(std::size_t capacity, bool overflowGoesOn)
        : bytes_(new char[capacity]), capacity_(capacity), overflowGoesOn_(overflowGoesOn) {
      clear();
    }
    void clear() {
      setp(bytes_.get(), bytes_.get() + capacity_);
      overflowed_ = false;
    }
    std::string_view text() const { return {pbase(), static_cast<std::size_t>(pptr() - pbase())}; }
    bool overflowed() const { return overflowed_; }

   protected:
    int_type overflow(int_type c) override;

   private:
    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_;
    bool overflowGoesOn_;
    bool overflowed_ = false;
  };

  struct Converted {
    bool written;             // every write succeeded
    std::uint64_t pathCount;  // as the writer counts them
  };
  bool convertInTurn(const Piece& piece, std::size_t from, std::size_t to, bool last,
                     std::ostream& out, WrittenSoFar& written);
  bool writeTimedBody(const Piece& piece, WrittenSoFar& written);
  template <typename Write>
  bool writeTimed(std::ostream& out, WrittenSoFar& written, Write write);
  template <typename Begin>
  Converted convert(const Piece& piece, std::size_t from, std::size_t to, std::uint64_t linesBefore,
                    const TrackLogReader::UnfinishedRecord& unfinished, std::ostream& out,
                    WarningList& warnings, std::size_t warningRoom, Begin begin,
                    TimedPaths* timedPaths = nullptr, bool inTurn = true);

  const std::string_view lineEnd_;
  const DocumentForm form_;
  // A timed document's paths of the body converted ahead.
  std::unique_ptr<TimedPaths> aheadPaths_;
  std::unique_ptr<char[]> buffer_;  // the piece, the bytes carried from the one before first
  TrackLogReader reader_;
  PieceText text_;                        // the body's text converted ahead
  std::ostream textOut_;                  // over text_
  std::unique_ptr<char[]> writerBuffer_;  // borrowed by each conversion's writer
  std::unique_ptr<FieldBound[]> bounds_;  // for scanShape
  WarningList warnings_;                  // of the last conversion in turn
  PieceShape shape_;
  ConvertedAhead ahead_;  // of the piece the worker holds
  // For a KMZ document: the thread's deflater, and the first path number of
  // an accepted body, whose text is deflated after the turn (0: none).
  std::unique_ptr<PieceDeflation> deflation_;
  std::uint64_t firstNumberAfterTurn_ = 0;
  // For a KMZ document, a body whose text outgrew its room but is otherwise
  // accepted: converted again after the turn, straight into the deflater,
  // after this many paths.
  std::optional<std::uint64_t> convertAfterTurn_;
  Piece pieceAfterTurn_;
  // For a timed document: its text of the turn, written after the turn.
  std::unique_ptr<DeferredText> deferred_;
};

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_PIECE_CONVERSION_H_
