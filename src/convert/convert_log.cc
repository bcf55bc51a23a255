#include "convert/convert_log.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "convert/piece_conversion.h"
#include "convert/piece_starts.h"
#include "convert/turns.h"
#include "gpslog/field_scan.h"

namespace orvatrace {
namespace {

// Where a piece ends, and whether the bytes it carries over are a field
// begun, without whitespace.
struct PieceEnd {
  std::size_t size;
  bool carriesField;
};

// Where the last whitespace in bytes `from` to `to` ends, or `from` if there
// is none. Eight bytes at a time where none is below '!', as in most of a
// long field, which is where the search is long.
std::size_t afterLastSpace(const char* bytes, std::size_t from, std::size_t to) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  std::size_t end = to;
  while (end > from) {
    if (end - from >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + end - 8, 8);
      if (((word - kOnes * '!') & ~word & (kOnes * 0x80)) == 0) {
        end -= 8;
        continue;
      }
    }
    if (isLogSpace(bytes[end - 1])) break;
    --end;
  }
  return end;
}

// Where a piece should end, given `carried` bytes from the piece before and
// `read` bytes after them: after the last line feed read, or else after the
// last whitespace, so that no field is cut. A field longer than any accepted
// is not carried on: the piece ends with it, for its reader to stop at. When
// the carried bytes are a field begun (`carriedField`), only the bytes read
// are searched for whitespace: a piece after a long field goes over it once.
PieceEnd pieceEnd(const char* bytes, std::size_t carried, std::size_t read, bool carriedField) {
  const std::size_t lineEnd = std::string_view(bytes + carried, read).rfind('\n');
  if (lineEnd != std::string_view::npos) return {carried + lineEnd + 1, false};
  const std::size_t size = carried + read;
  const std::size_t searchedFrom = carriedField ? carried : 0;
  std::size_t end = afterLastSpace(bytes, searchedFrom, size);
  if (end == searchedFrom) end = 0;  // no whitespace at all
  if (size - end > TrackLogReader::kMaxFieldLength) return {size, false};
  return {end, true};
}

// The part a thread takes in the conversion: the caller's thread starts
// the helpers and cannot leave its part to others.
enum class Role { Caller, Helper };

// The threads of a conversion in pieces and what they share: the log, read
// a piece at a time (step 1 of the protocol in piece_conversion.h), the
// order of turns and the settling of starts.
class PieceConversion {
 public:
  PieceConversion(std::istream& log, std::ostream& document, std::string_view lineEnd,
                  const DocumentForm& form, WarningSink& warnings, const ConversionOptions& options,
                  DeflatedDocument* deflated)
      : options_(options),
        lineEnd_(lineEnd),
        form_(form),
        log_(log),
        starts_(options.workers),
        written_(document, warnings) {
    if (options.time != nullptr) {
      deferred_.emplace(options.spools);
      written_.timedPaths = std::make_unique<TimedPaths>(*options.time, deferred_->spools, lineEnd);
    }
    if (deflated != nullptr) deflated_.emplace(*deflated);
    finished_.reserve(options.workers);
  }

  // Converts the whole log; the result's pathCount counts the paths written.
  ConversionResult run();
  // Once run: whether times without a zone were taken as UTC.
  bool timesWithoutZone() const {
    return written_.timedPaths && written_.timedPaths->timesWithoutZone();
  }

 private:
  void takePart(Role role);
  void startHelpers();
  void work(PieceWorker& worker, Role role);
  bool readPiece(PieceWorker& worker, bool& readsLongPieces, Piece& piece);
  std::size_t readLog(char* bytes, std::size_t size, bool& failed);
  AfterTurn endTurn(const Piece& piece);

  const ConversionOptions options_;
  const std::string_view lineEnd_;
  const DocumentForm form_;
  std::vector<std::thread> helpers_;  // started and joined by the caller's thread
  // Every thread's worker, kept until all threads have ended: the starts of
  // pieces are settled through the shapes the workers hold.
  std::mutex finishedMutex_;
  std::vector<std::unique_ptr<PieceWorker>> finished_;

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
  WrittenSoFar written_;
  std::optional<DeflatedPieces> deflated_;  // for a KMZ document
  std::optional<DeferredPieces> deferred_;  // for a timed document
};

ConversionResult PieceConversion::run() {
  takePart(Role::Caller);
  for (std::thread& helper : helpers_) helper.join();
  if (turns_.failure()) std::rethrow_exception(turns_.failure());
  // A failure after the last turns has stopped no turn.
  ConversionStatus& status = written_.result.status;
  if (status == ConversionStatus::Complete && deflated_ && deflated_->failed()) {
    status = ConversionStatus::WriteFailed;
  }
  if (status == ConversionStatus::Complete && deferred_) {
    status = deferred_->failure.load(std::memory_order_relaxed);
  }
  return written_.result;
}

void PieceConversion::takePart(Role role) {
  std::unique_ptr<PieceWorker> worker;
  try {
    try {
      worker = std::make_unique<PieceWorker>(options_, lineEnd_, form_,
                                             deflated_ ? &*deflated_ : nullptr,
                                             deferred_ ? &*deferred_ : nullptr);
    } catch (const std::bad_alloc&) {
      if (role == Role::Caller) throw;
      return;  // a helper without room for its buffers leaves the work to the others
    }
    work(*worker, role);
  } catch (...) {
    turns_.fail(std::current_exception());
    starts_.stop();
    if (deflated_) deflated_->stop();
    if (deferred_) {
      deferred_->writeTurns.fail(std::current_exception());
      deferred_->spools.stop();
    }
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
void PieceConversion::startHelpers() {
  try {
    helpers_.reserve(options_.workers);
    written_.handover.reserveFields();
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

// The protocol's loop (piece_conversion.h), one piece at a time.
void PieceConversion::work(PieceWorker& worker, Role role) {
  Piece piece;
  bool readsLongPieces = false;
  while (readPiece(worker, readsLongPieces, piece)) {  // 1
    if (role == Role::Caller && piece.index == 0 && !piece.last) startHelpers();
    if (!piece.readError) {
      std::size_t headSize = 0;
      if (written_.startsVary) {  // 2
        starts_.shapeKnown(piece.index, &worker.scanShape(piece));
        RecordState start;
        if (!starts_.await(piece.index, start)) return;
        worker.shape().end(start, headSize);
      }
      worker.convertAhead(piece, headSize, written_.warningRoom());  // 3
    }
    if (!turns_.await(piece.index)) return;  // 4
    const AfterTurn after =
        worker.writeInTurn(piece, written_) ? endTurn(piece) : AfterTurn::Stop;  // 5, 6
    if (after == AfterTurn::Stop) starts_.stop();
    turns_.pass(after);  // 7
    worker.afterTurn();  // 8
  }
}

// The end of a piece's turn, when it went well: tells the pieces after it
// where it ended.
AfterTurn PieceConversion::endTurn(const Piece& piece) {
  written_.result.pathCount = written_.handover.pathCount;
  if (piece.last) return AfterTurn::Stop;
  starts_.endKnown(piece.index, written_.handover.unfinished.state());
  return AfterTurn::GoOn;
}

// Reads a piece into the worker's buffer, the bytes carried from the piece
// before going just ahead of it. A long piece is left to the threads that
// read long pieces (`readsLongPieces`) once there are enough of them.
bool PieceConversion::readPiece(PieceWorker& worker, bool& readsLongPieces, Piece& piece) {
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
std::size_t PieceConversion::readLog(char* bytes, std::size_t size, bool& failed) {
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

}  // namespace

ConversionResult convertLog(std::istream& log, KmlPathWriter& writer, WarningSink& warnings,
                            const ConversionOptions& options, DeflatedDocument* deflated) {
  writer.flush();
  // A KMZ's head, deflated, goes before the pieces.
  if (deflated != nullptr && !deflated->endPiece()) return {ConversionStatus::WriteFailed, 0, 0};
  if (writer.failed()) return {ConversionStatus::WriteFailed, 0, 0};
  PieceConversion conversion(log, writer.stream(), writer.lineEnd(), writer.form(), warnings,
                             options, deflated);
  ConversionResult result = conversion.run();
  if (result.status != ConversionStatus::Complete) return result;
  if (conversion.timesWithoutZone()) warnings.warnTimesTakenAsUtc();
  // A timed document's paths are closed as soon as they are written.
  writer.continueAfter(result.pathCount, options.time == nullptr);
  if (!writer.finish() || (deflated != nullptr && !deflated->finish())) {
    result.status = ConversionStatus::WriteFailed;
  }
  return result;
}

ConversionOptions tunedConversionOptions(bool timed) {
  ConversionOptions options;
  options.workers = std::clamp(std::thread::hardware_concurrency(), 1u, options.workers);
  if (timed) {
    options.pieceSize = std::size_t{1} << 18;
    options.outputLimit = options.pieceSize * 5 / 2;
    // A long field carried over fills a mebibyte of a thread's buffer. Its
    // records are mostly converted in turn, one piece at a time, so one
    // thread that reads such pieces is as fast as two.
    options.longPieceWorkers = 1;
  }
  return options;
}

std::size_t timedSpoolCount(bool deflated) {
  return deflated ? tunedConversionOptions(true).workers + 1 : 3;
}

}  // namespace orvatrace
