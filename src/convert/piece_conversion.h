#ifndef ORVATRACE_CONVERT_PIECE_CONVERSION_H_
#define ORVATRACE_CONVERT_PIECE_CONVERSION_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "convert/convert_log.h"
#include "convert/ordered_output.h"
#include "convert/path_spools.h"
#include "convert/piece_protocol.h"
#include "convert/piece_starts.h"
#include "convert/piece_worker.h"
#include "convert/timed_paths.h"
#include "convert/turns.h"
#include "gpslog/field_scan.h"

namespace orvatrace {

// Where a piece ends, and whether the bytes it carries over are a field
// begun, without whitespace.
struct PieceEnd {
  std::size_t size;
  bool carriesField;
};

// Where a piece should end, given `carried` bytes from the piece before and
// `read` bytes after them: after the last line feed read, or else after the
// last whitespace, so that no field is cut. A field longer than any accepted
// is not carried on: the piece ends with it, for its reader to stop at. When
// the carried bytes are a field begun (`carriedField`), only the bytes read
// are searched for whitespace: a piece after a long field goes over it once.
PieceEnd pieceEnd(const char* bytes, std::size_t carried, std::size_t read, bool carriedField);

// The threads of a conversion in pieces and what they share: the log, read
// a piece at a time (step 1 of the protocol in piece_protocol.h), the order
// of turns, the settling of starts, and the one writer of the pieces'
// output. Its pieces are written by sinks of type `Sink`.
template <typename Sink>
class PieceConversion {
 public:
  // The pieces' bytes go to `destination`, through `encoders` made for each
  // thread (a callable returning a std::unique_ptr<PieceEncoder> for an
  // OrderedWriter&).
  template <typename MakeEncoder>
  PieceConversion(std::istream& log, PieceDestination& destination, MakeEncoder makeEncoder,
                  std::string_view lineEnd, const DocumentForm& form, WarningSink& warnings,
                  const ConversionOptions& options)
      : options_(options),
        lineEnd_(lineEnd),
        form_(form),
        makeEncoder_([this, makeEncoder] { return makeEncoder(writer_); }),
        log_(log),
        starts_(options.workers),
        writer_(destination),
        turn_(warnings, writer_) {
    if (options.time != nullptr) {
      spools_.emplace(options.spools);
      turn_.timedPaths = std::make_unique<TimedPaths<Sink>>(*options.time, *spools_, lineEnd, form);
    }
    finished_.reserve(options.workers);
  }

  // Converts the whole log; the result's pathCount counts the paths written.
  ConversionResult run();
  // Once run: whether times without a zone were taken as UTC.
  bool timesWithoutZone() const { return turn_.timedPaths && turn_.timedPaths->timesWithoutZone(); }

 private:
  // The part a thread takes in the conversion: the caller's thread starts
  // the helpers and cannot leave its part to others.
  enum class Role { Caller, Helper };

  void takePart(Role role);
  void startHelpers();
  void work(PieceWorker<Sink>& worker, Role role);
  bool readPiece(PieceWorker<Sink>& worker, bool& readsLongPieces, Piece& piece);
  std::size_t readLog(char* bytes, std::size_t size, bool& failed);
  AfterTurn endTurn(const Piece& piece);

  const ConversionOptions options_;
  const std::string_view lineEnd_;
  const DocumentForm form_;
  const std::function<std::unique_ptr<PieceEncoder>()> makeEncoder_;
  std::vector<std::thread> helpers_;  // started and joined by the caller's thread
  // Every thread's worker, kept until all threads have ended: the starts of
  // pieces are settled through the shapes the workers hold.
  std::mutex finishedMutex_;
  std::vector<std::unique_ptr<PieceWorker<Sink>>> finished_;

  // The log, read a piece at a time under readMutex_; the bytes after the
  // end of a piece begin the next. They stay where the piece before was
  // read, which its worker keeps until it reads again, but for the first
  // kScanWidth of them: its scans of the piece may overwrite those.
  std::mutex readMutex_;
  std::istream& log_;
  const char* carried_ = nullptr;
  char carriedStart_[kScanWidth];
  std::size_t carrySize_ = 0;
  bool carriedField_ = false;  // the bytes carried over are a field begun
  std::size_t piecesRead_ = 0;
  std::uint64_t bytesRead_ = 0;
  bool logDone_ = false;
  // Threads that read long pieces (isLongPiece), up to
  // options_.longPieceWorkers; another waits here while the next piece is
  // long, until a piece is read or the conversion ends.
  unsigned longPieceReaders_ = 0;
  std::condition_variable pieceRead_;

  Turns turns_;
  PieceStarts starts_;
  OrderedWriter writer_;
  std::optional<PathSpools> spools_;  // for a timed document
  TurnState<Sink> turn_;
};

template <typename Sink>
ConversionResult PieceConversion<Sink>::run() {
  takePart(Role::Caller);
  for (std::thread& helper : helpers_) helper.join();
  if (turns_.failure()) std::rethrow_exception(turns_.failure());
  // A failure after the last turns has stopped no turn.
  ConversionStatus& status = turn_.result.status;
  if (status == ConversionStatus::Complete) status = writer_.failure();
  return turn_.result;
}

template <typename Sink>
void PieceConversion<Sink>::takePart(Role role) {
  std::unique_ptr<PieceWorker<Sink>> worker;
  try {
    try {
      worker = std::make_unique<PieceWorker<Sink>>(options_, lineEnd_, form_, makeEncoder_(),
                                                   writer_, spools_ ? &*spools_ : nullptr);
    } catch (const std::bad_alloc&) {
      if (role == Role::Caller) throw;
      return;  // a helper without room for its buffers leaves the work to the others
    }
    work(*worker, role);
  } catch (...) {
    turns_.fail(std::current_exception());
    starts_.stop();
    writer_.stop();
    if (spools_) spools_->stop();
  }
  {
    // A thread that waits for a long piece to be read wakes to find the
    // conversion over, if it is.
    const std::lock_guard<std::mutex> lock(readMutex_);
  }
  pieceRead_.notify_all();
  const std::lock_guard<std::mutex> lock(finishedMutex_);
  finished_.push_back(std::move(worker));
}

// Helpers start once the log proves longer than a piece: a short log is
// converted at once. A helper needs no memory beyond what its thread makes
// before it takes a piece, so one that cannot get it leaves the work to the
// others; only the caller's thread running out of memory stops the
// conversion.
template <typename Sink>
void PieceConversion<Sink>::startHelpers() {
  try {
    helpers_.reserve(options_.workers);
    turn_.handover.reserveFields();
  } catch (const std::bad_alloc&) {
    return;  // the caller's thread converts alone
  }
  for (unsigned i = 1; i < options_.workers; ++i) {
    try {
      helpers_.emplace_back(&PieceConversion::takePart, this, Role::Helper);
    } catch (const std::system_error&) {
      return;  // the system refuses more threads: fewer do the work
    } catch (const std::bad_alloc&) {
      return;
    }
  }
}

// The protocol's loop (piece_protocol.h), one piece at a time.
template <typename Sink>
void PieceConversion<Sink>::work(PieceWorker<Sink>& worker, Role role) {
  Piece piece;
  bool readsLongPieces = false;
  while (readPiece(worker, readsLongPieces, piece)) {  // 1
    if (role == Role::Caller && piece.index == 0 && !piece.last) startHelpers();
    if (!piece.readError) {
      std::size_t leadInSize = 0;
      if (turn_.startsVary) {  // 2
        starts_.shapeKnown(piece.index, &worker.scanShape(piece));
        RecordState start;
        if (!starts_.await(piece.index, start)) return;
        worker.shape().end(start, leadInSize);
      }
      worker.convertAhead(piece, leadInSize, turn_.warningRoom());  // 3
    }
    if (!turns_.await(piece.index)) return;  // 4
    const AfterTurn after =
        worker.writeInTurn(piece, turn_) ? endTurn(piece) : AfterTurn::Stop;  // 5, 6
    if (after == AfterTurn::Stop) starts_.stop();
    turns_.pass(after);  // 7
    worker.afterTurn();  // 8
  }
}

// The end of a piece's turn, when it went well: tells the pieces after it
// where it ended.
template <typename Sink>
AfterTurn PieceConversion<Sink>::endTurn(const Piece& piece) {
  turn_.result.pathCount = turn_.handover.pathCount;
  if (piece.last) return AfterTurn::Stop;
  starts_.endKnown(piece.index, turn_.handover.unfinished.state());
  return AfterTurn::GoOn;
}

// Reads a piece into the worker's buffer, the bytes carried from the piece
// before going just ahead of it. A long piece is left to the threads that
// read long pieces (`readsLongPieces`) once there are enough of them.
template <typename Sink>
bool PieceConversion<Sink>::readPiece(PieceWorker<Sink>& worker, bool& readsLongPieces,
                                      Piece& piece) {
  std::unique_lock<std::mutex> lock(readMutex_);
  for (;;) {
    if (logDone_ || turns_.stopped()) return false;
    if (readsLongPieces || !isLongPiece(options_, carrySize_)) break;
    if (longPieceReaders_ < std::max(options_.longPieceWorkers, 1u)) {
      ++longPieceReaders_;
      readsLongPieces = true;
      break;
    }
    // Those threads are converting the pieces before, and need no piece
    // read to finish them.
    const std::size_t next = piecesRead_;
    pieceRead_.wait(lock, [&] { return piecesRead_ != next || logDone_ || turns_.stopped(); });
  }
  char* const readPoint = worker.readPoint(carrySize_);
  char* const bytes = readPoint - carrySize_;
  // The worker may be the one that read the piece before: its bytes and
  // these may overlap.
  const std::size_t startSize = std::min(carrySize_, kScanWidth);
  if (carrySize_ > startSize) {
    std::memmove(bytes + startSize, carried_ + startSize, carrySize_ - startSize);
  }
  std::memcpy(bytes, carriedStart_, startSize);
  const std::size_t wanted = pieceRead(options_, carrySize_);
  const std::size_t read = readLog(readPoint, wanted, piece.readError);
  piece.index = piecesRead_++;
  piece.last = piece.readError || read < wanted;
  logDone_ = piece.last;
  const std::size_t size = carrySize_ + read;
  piece.bytes = bytes;
  const PieceEnd end =
      piece.last ? PieceEnd{size, false} : pieceEnd(bytes, carrySize_, read, carriedField_);
  piece.size = end.size;
  carriedField_ = end.carriesField;
  carrySize_ = size - piece.size;
  carried_ = bytes + piece.size;
  std::memcpy(carriedStart_, carried_, std::min(carrySize_, kScanWidth));
  pieceRead_.notify_all();
  return true;
}

// Reads up to `size` bytes of the log to `bytes`; returns how many were
// read, and sets `failed` when a read failed. A failed read loses the bytes
// it read itself, so the reads end where the conversion in one go ends its
// blocks: the bytes read before a failure are never fewer than those it
// converts.
template <typename Sink>
std::size_t PieceConversion<Sink>::readLog(char* bytes, std::size_t size, bool& failed) {
  constexpr std::size_t kBlockSize = TrackLogReader::kDefaultBlockSize;
  std::size_t done = 0;
  failed = false;
  while (done < size) {
    const std::size_t wanted =
        std::min<std::size_t>(size - done, kBlockSize - bytesRead_ % kBlockSize);
    log_.read(bytes + done, static_cast<std::streamsize>(wanted));
    const auto read = static_cast<std::size_t>(log_.gcount());
    done += read;
    bytesRead_ += read;
    failed = log_.bad();
    if (failed || read < wanted) break;
  }
  return done;
}

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_PIECE_CONVERSION_H_
