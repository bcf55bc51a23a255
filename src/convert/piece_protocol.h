#ifndef ORVATRACE_CONVERT_PIECE_PROTOCOL_H_
#define ORVATRACE_CONVERT_PIECE_PROTOCOL_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "convert/convert_log.h"
#include "convert/ordered_output.h"
#include "convert/piece_handover.h"
#include "convert/record_loop.h"
#include "convert/timed_paths.h"
#include "convert/warning_sink.h"
#include "gpslog/track_log_reader.h"

// The conversion in pieces: how convertLog converts a log a piece at a time
// on several threads, and makes the document that a conversion in one go
// makes, byte for byte.
//
// Why pieces. The log is read a piece at a time (ConversionOptions::
// pieceSize; a piece ends after its last line feed, or after its last
// whitespace, so that no field is cut) by several threads at once
// (ConversionOptions::workers): each reads a piece in turn, converts it, and
// writes its bytes in turn. A piece is read, converted and written all on
// one processor: moving the log and the document between processors' caches
// costs as much as the conversion itself, and an earlier design that read,
// converted and wrote on three threads of their own ran no faster on three
// cores than on one whenever the machine was busy.
//
// What a piece depends on. Its text depends on the pieces before it only
// through the number of its first path, the path open before it, and where
// in a record it begins (records are not tied to lines, see
// record_grammar.h). So a piece is split in two: its lead-in, the fields
// that end a record begun in the pieces before, and its body, the rest,
// which begins at a record. The body is converted ahead of the piece's turn
// from a guess of what the pieces before leave: that a path is open before
// it whenever a piece comes before it, and, for a spooled path, what
// PathState::beginContinuing() says; its path numbers are left as the sink's
// marks. In its turn, the lead-in is converted after the pieces before, the
// guess is checked, and the body goes into the piece's output after it,
// numbers filled in; a body whose guess proves wrong is converted again in
// the turn. While pieces begin at records, as in a log of one record a
// line, the lead-in is empty. Once a piece proves to begin inside a record
// (one field a line, no line feeds, a record cut short in the middle),
// starts vary: every piece after it settles where it begins before it is
// converted ahead. A quick pass over its fields (PieceShape) finds where it
// would end for each place in a record it may begin at, and the pieces
// before tell which place is its own (PieceStarts). The tests and the fuzz
// target compare the document, the warnings and the result with those of
// the conversion in one go, with pieces of a few bytes, for logs of every
// shape.
//
// One way out. Whatever a piece's turn settles goes into its PieceOutput, a
// list of segments (text, bodies, spooled points); after the turn, the
// piece's thread turns them into bytes and hands them to one
// OrderedWriter, through its encoder (the document as it is, or deflated
// into a KMZ's archive), in the piece's write turn (ordered_output.h).
//
// The protocol. Every thread, the caller's and the helpers alike, runs the
// same loop over the pieces, each with a PieceWorker of its own:
//
//   1. Read, under the read lock. The next piece of the log is read into
//      the worker's buffer at readPoint(), the bytes that the piece before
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
//   2. Settle the start, when starts vary: scanShape(), handed to
//      PieceStarts::shapeKnown; PieceStarts::await gives the state the piece
//      begins in, and PieceShape::end where its lead-in ends. Otherwise the
//      piece is taken to begin at a record: no lead-in.
//   3. Convert ahead: convertAhead() converts the body into the worker's
//      text and memory, from the guess above (ConvertedAhead).
//   4. Await the turn: Turns::await, until every piece before has had its
//      turn.
//   5. Convert the lead-in in turn: writeInTurn() begins the piece's output
//      and converts the lead-in into it, going on from the pieces before
//      (TurnState::handover); it stops at once on a failure kept by the
//      OrderedWriter after an earlier turn.
//   6. Judge the body (judgeBody): accepted, it goes into the output as a
//      segment, the open spooled path takes the body's part of it
//      (TimedPaths::append), and its counts are added to the handover; a
//      body whose text outgrew its room but whose counts hold is accepted
//      to be made again after the turn (ConversionOptions::
//      longBodiesAfterTurn); otherwise the body is converted again in turn.
//      A body that began inside a record makes starts vary from then on.
//   7. Pass the turn: PieceStarts::endKnown tells the next piece the state
//      it begins in, and Turns::pass lets the next piece take its turn.
//      After the last piece, or a failure (a read error, a field too long, a
//      failed write), the turn is passed with AfterTurn::Stop instead, and
//      PieceStarts::stop wakes every thread that waits, to end its loop.
//   8. Write the output (afterTurn): the segments become bytes, in the
//      encoder, which hands them to the OrderedWriter in the piece's write
//      turn, whatever the turn ended in.
//
// Which thread does what. Steps 1 to 3 and 8 run on several threads at
// once, each on its own piece; steps 5 to 7 run only on the thread whose
// turn it is, in log order, and only they touch the TurnState (but for its
// atomic fields, see there) and the warning sink. Step 8 touches the
// document, or the archive, only in the piece's write turn. The caller's
// thread reads the first piece, starts the helpers once the log proves
// longer than a piece, takes part like them, and joins them at the end. A
// helper makes all it needs before it takes a piece, so one that the system
// refuses memory or a thread leaves its part to the others; only the
// caller's thread running out of memory stops the conversion. A failure (an
// exception) on any thread stops every thread (Turns::fail,
// PieceStarts::stop, OrderedWriter::stop, PathSpools::stop) and is thrown
// again to the caller.
//
// Locks, from outermost to innermost; no thread holds more than two at
// once, in this order:
//   - the read lock (step 1), under which Turns::stopped() is asked, and
//     which a thread that waits for a long piece to be read waits on;
//   - the lock of the OrderedWriter's kept pieces, under which its write
//     turns are asked and passed;
//   - the lock of a Turns, innermost: nothing is locked while it is held.
// The locks of PieceStarts and of PathSpools are taken alone: nothing else
// is locked while one is held, and none is taken while another lock is held.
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

// Whether the body of `piece` is converted ahead as if a path were open
// before it: the last path of the pieces before, if any, is open.
constexpr bool assumesOpenPath(const Piece& piece) { return piece.index > 0; }

// What the turns share: what the pieces before leave to the one whose turn
// it is. Each field says who sets it and who reads it; "in turn" is the
// thread whose turn it is (steps 5 to 7), under no lock: the turns order
// those threads, each after the one before has passed (Turns, whose lock
// makes what one wrote seen by the next).
template <typename Sink>
struct TurnState {
  TurnState(WarningSink& warnings, OrderedWriter& writer) : warnings(warnings), writer(writer) {}

  // How many warnings may yet be shown with their lines; read ahead of
  // turns (step 3), so that a piece works out no more lines than can be
  // shown.
  std::size_t warningRoom() const {
    const std::uint64_t passed = warningsPassed.load(std::memory_order_relaxed);
    return WarningSink::kWithLines - std::min<std::uint64_t>(passed, WarningSink::kWithLines);
  }
  // Passes on `list`, its lines after `linesBefore`, in turn.
  void passOn(const WarningList& list, std::uint64_t linesBefore) {
    std::uint64_t passed = warningsPassed.load(std::memory_order_relaxed);
    list.passOn(warnings, linesBefore, passed);
    warningsPassed.store(passed, std::memory_order_relaxed);
  }

  // Written in turn only.
  WarningSink& warnings;
  // Where the outputs go after the turns: its failure() is set after turns,
  // by any thread, and read in turn (step 5).
  OrderedWriter& writer;
  // Set and read in turn; its fields' room is made by the caller's thread
  // before the helpers start.
  PieceHandover handover;
  // Set and read in turn; read by the caller's thread once every thread has
  // ended. pathCount once a piece has ended well.
  ConversionResult result;
  // A timed document's paths, if it is one: the open path goes on from
  // piece to piece. Made by the caller's thread before the helpers start;
  // used in turn.
  std::unique_ptr<TimedPaths<Sink>> timedPaths;
  // Set in turn (step 6) once pieces have been seen to begin inside
  // records; read at step 2 by every thread: each piece read after it is
  // set settles its start.
  std::atomic<bool> startsVary = false;
  // Warnings passed on with their lines: set in turn, read ahead of turns
  // (warningRoom).
  std::atomic<std::uint64_t> warningsPassed = 0;
};

// What converting a piece's body ahead made (step 3): all that its turn
// needs to put the body in the output without converting it again. Every
// count in it is from the body's own start, as if the log began there; the
// turn adds those of the pieces before (PieceHandover::append). The body is
// the whole piece unless starts vary. Valid until the worker's next
// convertAhead.
template <typename Sink>
struct ConvertedAhead {
  Piece piece;                 // the body's piece
  std::size_t leadInSize = 0;  // where the body begins in the piece
  // The body's text, path numbers left out.
  std::string_view text;
  // The body was converted to its end, so that every count below holds.
  bool countsHold = false;
  // Its text is whole, too: it fitted the room kept for it.
  bool fits = false;
  // The marks of the path numbers left out, as offsets into the text.
  typename Sink::MarkOffsets marks;
  std::uint64_t pathCount = 0;  // paths written in the body
  std::uint64_t lines = 0;      // line feeds in the body
  // End, or FieldTooLong at errorLine (never ReadError: the body is in memory).
  TrackLogReader::Status status = TrackLogReader::Status::End;
  std::uint64_t errorLine = 0;
  // The record the body ended inside, if any: its fields lie in the piece,
  // in the worker's buffer.
  TrackLogReader::UnfinishedFields unfinished;
  WarningList warnings;
};

// What becomes of the body converted ahead (step 6).
enum class BodyVerdict {
  // Its text goes in as it is, path numbers filled in.
  Accepted,
  // Its text outgrew its room, but its counts hold and its guess was
  // right: it is made again after the turn, straight into the encoder.
  AcceptedLate,
  // The pieces before ended inside a record, so the body, taken to begin at
  // one, does not: it is converted again, and starts vary from then on.
  BeganInsideRecord,
  // Its text outgrew the room kept for it (ConversionOptions::outputLimit):
  // it is converted again in turn.
  TextTooLong,
  // Its guess of the path open before it was wrong: its first points would
  // fall into the wrong path, or make the wrong figures of it. It is
  // converted again.
  PathGuessWrong,
};

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_PIECE_PROTOCOL_H_
