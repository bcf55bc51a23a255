#include "convert/convert_log.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "convert/piece_handover.h"
#include "convert/piece_starts.h"
#include "convert/record_loop.h"
#include "convert/turns.h"
#include "gpslog/field_scan.h"

namespace orvatrace {
namespace {

// Keeps a piece's document text in a buffer of fixed size; a write that
// does not fit fails.
class PieceText : public std::streambuf {
 public:
  explicit PieceText(std::size_t capacity) : bytes_(new char[capacity]), capacity_(capacity) {
    clear();
  }
  void clear() { setp(bytes_.get(), bytes_.get() + capacity_); }
  std::string_view text() const { return {pbase(), static_cast<std::size_t>(pptr() - pbase())}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_;
};

// Where a piece should end, given `carried` bytes from the piece before and
// `read` bytes after them: after the last line feed read, or else after the
// last whitespace, so that no field is cut. A field longer than any accepted
// is not carried on: the piece ends with it, for its reader to stop at.
std::size_t pieceEnd(const char* bytes, std::size_t carried, std::size_t read) {
  const std::size_t lineEnd = std::string_view(bytes + carried, read).rfind('\n');
  if (lineEnd != std::string_view::npos) return carried + lineEnd + 1;
  const std::size_t size = carried + read;
  std::size_t end = size;
  while (end > 0 && !isLogSpace(bytes[end - 1])) --end;
  return size - end > TrackLogReader::kMaxFieldLength ? size : end;
}

// Bytes carried from one piece to the next: the rest of a line after the
// last line feed read, or a field that may yet prove not too long.
std::size_t carryCapacity(const ConversionOptions& options) {
  return std::max(options.pieceSize, TrackLogReader::kMaxFieldLength);
}

// Each piece is read to an address that agrees with its place in the log
// modulo this, the place being a multiple of the piece size: where the two
// disagree, some processors take several times as long to copy the bytes
// from the system's cache.
constexpr std::size_t kReadAlignment = 64;

// The first address from `start` on that is a multiple of kReadAlignment;
// `size` bytes and kReadAlignment - 1 more must follow `start`.
char* alignedAfter(char* start, std::size_t size) {
  void* point = start;
  std::size_t space = size + kReadAlignment - 1;
  return static_cast<char*>(std::align(kReadAlignment, size, point, space));
}

struct Piece {
  std::size_t index = 0;
  char* bytes = nullptr;  // in the buffer of the worker that read it
  std::size_t size = 0;
  bool last = false;  // the log ends with it
  bool readError = false;
};

// Which thread takes part in the conversion.
enum class Thread { Caller, Helper };

class PieceConversion {
 public:
  PieceConversion(std::istream& log, std::ostream& document, std::string_view lineEnd,
                  const DocumentForm& form, WarningSink& warnings, const ConversionOptions& options)
      : options_(options),
        lineEnd_(lineEnd),
        form_(form),
        log_(log),
        carry_(new char[carryCapacity(options)]),
        starts_(options.workers),
        document_(document),
        warnings_(warnings) {
    if (options.time != nullptr) {
      timedPaths_ = std::make_unique<TimedPaths>(*options.time, options.spool, lineEnd);
    }
  }

  // Converts the whole log; the result's pathCount counts the paths written.
  ConversionResult run();
  // Once run: whether the last path written is a gx:Track, and whether
  // times without a zone were taken as UTC.
  bool trackOpen() const { return handover_.trackOpen; }
  bool timesWithoutZone() const { return timedPaths_ && timedPaths_->timesWithoutZone(); }

 private:
  class Worker;

  void takePart(Thread thread);
  void startHelpers();
  void work(Worker& worker, Thread thread);
  bool readPiece(char* readPoint, Piece& piece);
  std::size_t warningRoom() const;
  void passOn(const WarningList& warnings, std::uint64_t linesBefore);
  AfterTurn endTurn(const Piece& piece);

  const ConversionOptions options_;
  const std::string_view lineEnd_;
  const DocumentForm form_;
  std::vector<std::thread> helpers_;  // started and joined by the caller's thread

  // The log, read a piece at a time under readMutex_; the bytes after the
  // end of a piece begin the next.
  std::mutex readMutex_;
  std::istream& log_;
  std::unique_ptr<char[]> carry_;
  std::size_t carrySize_ = 0;
  std::size_t piecesRead_ = 0;
  bool logDone_ = false;

  Turns turns_;
  PieceStarts starts_;
  // Whether pieces have been seen to begin inside records.
  std::atomic<bool> startsVary_ = false;
  // Warnings passed on with their lines; read ahead of turns, for how many
  // lines a piece must work out.
  std::atomic<std::uint64_t> warningsPassed_ = 0;

  // Used only by the thread whose turn it is.
  std::ostream& document_;
  WarningSink& warnings_;
  PieceHandover handover_;
  ConversionResult result_;
  // A timed document's paths: their open path goes on from piece to piece.
  std::unique_ptr<TimedPaths> timedPaths_;
};

// One thread's buffers, and what it made of its piece ahead of its turn.
//
// A piece is converted in two parts: its head, the fields that end a record
// begun in the pieces before, and its body, the rest, which begins at a
// record. The body is converted ahead of the piece's turn into text of its
// own, path numbers left out; the head, a record at most, in its turn,
// straight into the document, once the fields before it are known.
//
// Contract: convertAhead(piece, headSize) runs before the piece's turn, on
// the bytes read to readPoint(); writeInTurn(piece) runs in its turn, once
// convertAhead has run for the same piece (unless the piece had a read
// error); the buffer keeps the piece until then.
class PieceConversion::Worker {
 public:
  // Everything a piece of ordinary fields needs is made here, so that a
  // thread that has its worker needs memory only for long fields.
  Worker(const ConversionOptions& options, std::string_view lineEnd, const DocumentForm& form)
      : lineEnd_(lineEnd),
        form_(form),
        // Room for scanFields to round the last block of a piece up.
        buffer_(
            new char[carryCapacity(options) + kReadAlignment - 1 + options.pieceSize + kScanWidth]),
        readPoint_(alignedAfter(buffer_.get() + carryCapacity(options), options.pieceSize)),
        text_(options.outputLimit),
        textOut_(&text_),
        writerBuffer_(new char[KmlPathWriter::kBufferRoom]),
        bounds_(new FieldBound[kMaxScanSize + 1 + kBoundsSlack]) {
    // A path's text is longer than 128 bytes, so the text's room runs out
    // before this does.
    marks_.reserve(options.outputLimit / 128 + 1);
  }

  // Where a piece is read to, with room before it for the bytes carried
  // from the piece before.
  char* readPoint() { return readPoint_; }

  // Finds the piece's shape, for its start to be settled before it is
  // converted ahead.
  const PieceShape& scanShape(const Piece& piece) {
    shape_.scan(piece.bytes, piece.size, bounds_.get());
    return shape_;
  }
  const PieceShape& shape() const { return shape_; }

  // Converts the piece's body, from `headSize` on, taken to follow an open
  // path if any piece comes before it, numbers left out. `warningRoom` is
  // how many warnings may yet be shown.
  void convertAhead(const Piece& piece, std::size_t headSize, std::size_t warningRoom) {
    headSize_ = headSize;
    text_.clear();
    textOut_.clear();
    const Converted converted = convert(
        piece, headSize_, piece.size, 0, TrackLogReader::UnfinishedRecord(), textOut_, warningRoom,
        [&](KmlPathWriter& writer) { writer.leavePathNumbersOut(pathOpenTaken(piece), marks_); });
    fits_ = converted.written;
    pathCount_ = converted.pathCount;
    lines_ = reader_.lines();
    status_ = reader_.status();
    errorLine_ = reader_.errorLine();
    unfinished_ = reader_.unfinished();
    std::swap(aheadWarnings_, warnings_);
  }

  // In turn: puts the piece in the document after what the pieces before
  // left in `conversion`.
  AfterTurn writeInTurn(const Piece& piece, PieceConversion& conversion) {
    ConversionResult& result = conversion.result_;
    PieceHandover& handover = conversion.handover_;
    if (piece.readError) {
      result.status = ConversionStatus::ReadError;
      return AfterTurn::Stop;
    }
    // A timed document's pieces are converted in turn, going on from the
    // open path that the pieces before left.
    if (conversion.timedPaths_) {
      if (!convertInTurn(piece, 0, piece.size, piece.last, conversion)) return AfterTurn::Stop;
      return conversion.endTurn(piece);
    }
    const bool bodyEmpty = headSize_ == piece.size;
    if (headSize_ > 0) {
      if (!convertInTurn(piece, 0, headSize_, bodyEmpty && piece.last, conversion)) {
        return AfterTurn::Stop;
      }
      if (bodyEmpty) return conversion.endTurn(piece);
    }
    const bool bodyTakenRight =
        fits_ && handover.unfinished.fieldCount == 0 &&
        (text_.text().empty() || (handover.pathCount > 0) == pathOpenTaken(piece));
    if (!bodyTakenRight) {
      // A body taken to begin at a record that does not: the pieces after
      // it settle their starts before they are converted.
      if (handover.unfinished.fieldCount != 0) conversion.startsVary_ = true;
      if (!convertInTurn(piece, headSize_, piece.size, piece.last, conversion)) {
        return AfterTurn::Stop;
      }
      return conversion.endTurn(piece);
    }
    const bool written = KmlPathWriter::writeNumbered(conversion.document_, text_.text(), marks_,
                                                      handover.pathCount + 1);
    const std::uint64_t linesBefore = handover.lines;
    handover.append(lines_, pathCount_, unfinished_);
    // The piece's warnings are shown before a failed write is, as in turn.
    conversion.passOn(aheadWarnings_, linesBefore);
    if (!goesOn(result, written, status_, linesBefore + errorLine_)) return AfterTurn::Stop;
    return conversion.endTurn(piece);
  }

 private:
  // Whether the body of `piece` is converted ahead as if a path were open
  // before it: the last path of the pieces before, if any, is open.
  static bool pathOpenTaken(const Piece& piece) { return piece.index > 0; }

  struct Converted {
    bool written;             // every write succeeded
    std::uint64_t pathCount;  // as the writer counts them
    bool trackOpen;           // the last path written is a gx:Track
  };

  // Converts bytes `from` to `to` of the piece in its turn, straight into
  // the document, after what the pieces before left; `last` when the log
  // ends with them. Returns false when the conversion is to stop.
  bool convertInTurn(const Piece& piece, std::size_t from, std::size_t to, bool last,
                     PieceConversion& conversion) {
    PieceHandover& handover = conversion.handover_;
    ConversionResult& result = conversion.result_;
    const std::uint64_t pathsBefore = handover.pathCount;
    Piece part = piece;
    part.last = last;
    const Converted converted = convert(
        part, from, to, handover.lines, handover.unfinished, conversion.document_,
        conversion.warningRoom(),
        [&](KmlPathWriter& writer) { writer.continueAfter(pathsBefore, handover.trackOpen); },
        conversion.timedPaths_.get());
    handover.takeOver(converted.pathCount, reader_);
    handover.trackOpen = converted.trackOpen;
    conversion.passOn(warnings_, 0);
    if (conversion.timedPaths_ && conversion.timedPaths_->failed()) {
      result.status = ConversionStatus::SpoolFailed;
      return false;
    }
    return goesOn(result, converted.written, reader_.status(), reader_.errorLine());
  }

  // Puts in `result` how a conversion of (part of) a piece ended, its
  // warnings passed on already; false when the conversion is to stop.
  static bool goesOn(ConversionResult& result, bool written, TrackLogReader::Status status,
                     std::uint64_t errorLine) {
    if (!written) {
      result.status = ConversionStatus::WriteFailed;
      return false;
    }
    if (status == TrackLogReader::Status::FieldTooLong) {
      result.status = ConversionStatus::FieldTooLong;
      result.errorLine = errorLine;
      return false;
    }
    return true;
  }

  // Converts bytes `from` to `to` of the piece into `out`, its lines
  // following `linesBefore` and its first record beginning with
  // `unfinished`, by a writer that `begin` sets going on from the pieces
  // before; the paths of a timed document by `timedPaths`. The writer is
  // made here, on the stack, so that the compiler knows that no byte of
  // text it stores changes the writer.
  template <typename Begin>
  Converted convert(const Piece& piece, std::size_t from, std::size_t to, std::uint64_t linesBefore,
                    const TrackLogReader::UnfinishedRecord& unfinished, std::ostream& out,
                    std::size_t warningRoom, Begin begin, TimedPaths* timedPaths = nullptr) {
    reader_.restart(
        piece.bytes + from, to - from, linesBefore, unfinished,
        piece.last ? TrackLogReader::NextPiece::None : TrackLogReader::NextPiece::Follows);
    warnings_.clear(warningRoom);
    KmlPathWriter writer(out, lineEnd_, writerBuffer_.get(), form_);
    begin(writer);
    if (timedPaths != nullptr) {
      convertTimedRecords(reader_, writer, *timedPaths, warnings_, piece.last);
    } else {
      convertRecords(reader_, writer, warnings_);
    }
    writer.flush();
    return {!writer.failed(), writer.pathCount(), writer.trackOpen()};
  }

  const std::string_view lineEnd_;
  const DocumentForm form_;
  std::unique_ptr<char[]> buffer_;  // the piece, after the bytes carried from the one before
  char* readPoint_;                 // in buffer_
  TrackLogReader reader_;
  PieceText text_;                        // the body's text converted ahead
  std::ostream textOut_;                  // over text_
  std::unique_ptr<char[]> writerBuffer_;  // borrowed by each conversion's writer
  std::unique_ptr<FieldBound[]> bounds_;  // for scanShape
  WarningList warnings_;                  // of the last conversion
  PieceShape shape_;

  // What convertAhead made of the body: where it begins, whether its text
  // fitted; its paths, lines, end, warnings and the record it ended inside.
  std::size_t headSize_ = 0;
  bool fits_ = false;
  std::uint64_t pathCount_ = 0;
  KmlPathWriter::MarkOffsets marks_;  // of the path numbers it left out
  std::uint64_t lines_ = 0;
  TrackLogReader::Status status_ = TrackLogReader::Status::End;
  std::uint64_t errorLine_ = 0;
  WarningList aheadWarnings_;
  TrackLogReader::UnfinishedFields unfinished_;  // in buffer_
};

ConversionResult PieceConversion::run() {
  takePart(Thread::Caller);
  for (std::thread& helper : helpers_) helper.join();
  if (turns_.failure()) std::rethrow_exception(turns_.failure());
  return result_;
}

void PieceConversion::takePart(Thread thread) {
  try {
    std::unique_ptr<Worker> worker;
    try {
      worker = std::make_unique<Worker>(options_, lineEnd_, form_);
    } catch (const std::bad_alloc&) {
      if (thread == Thread::Caller) throw;
      return;  // a helper without room for its buffers leaves the work to the others
    }
    work(*worker, thread);
  } catch (...) {
    turns_.fail(std::current_exception());
    starts_.stop();
  }
}

// Helpers start once the log proves longer than a piece: a short log is
// converted at once. A helper needs no memory beyond what its thread makes
// before it takes a piece, so one that cannot get it leaves the work to the
// others; only the caller's thread running out of memory stops the
// conversion.
void PieceConversion::startHelpers() {
  try {
    helpers_.reserve(options_.workers);
    handover_.reserveFields();
  } catch (const std::bad_alloc&) {
    return;  // the caller's thread converts alone
  }
  for (unsigned i = 1; i < options_.workers; ++i) {
    try {
      helpers_.emplace_back(&PieceConversion::takePart, this, Thread::Helper);
    } catch (const std::system_error&) {
      return;  // the system refuses more threads: fewer do the work
    } catch (const std::bad_alloc&) {
      return;
    }
  }
}

void PieceConversion::work(Worker& worker, Thread thread) {
  Piece piece;
  while (readPiece(worker.readPoint(), piece)) {
    if (thread == Thread::Caller && piece.index == 0 && !piece.last) startHelpers();
    if (!piece.readError && !timedPaths_) {
      std::size_t headSize = 0;
      // Once pieces have been seen to begin inside records, each settles
      // where it begins before it is converted ahead: a quick pass over its
      // fields, and the same of the pieces before, tell.
      if (startsVary_) {
        starts_.shapeKnown(piece.index, &worker.scanShape(piece));
        RecordState start;
        if (!starts_.await(piece.index, start)) return;
        worker.shape().end(start, headSize);
      }
      worker.convertAhead(piece, headSize, warningRoom());
    }
    if (!turns_.await(piece.index)) return;
    const AfterTurn after = worker.writeInTurn(piece, *this);
    if (after == AfterTurn::Stop) starts_.stop();
    turns_.pass(after);
  }
}

std::size_t PieceConversion::warningRoom() const {
  const std::uint64_t passed = warningsPassed_.load(std::memory_order_relaxed);
  return WarningSink::kWithLines - std::min<std::uint64_t>(passed, WarningSink::kWithLines);
}

void PieceConversion::passOn(const WarningList& warnings, std::uint64_t linesBefore) {
  std::uint64_t passed = warningsPassed_.load(std::memory_order_relaxed);
  warnings.passOn(warnings_, linesBefore, passed);
  warningsPassed_.store(passed, std::memory_order_relaxed);
}

// The end of a piece's turn, when it went well: tells the pieces after it
// where it ended.
AfterTurn PieceConversion::endTurn(const Piece& piece) {
  result_.pathCount = handover_.pathCount;
  if (piece.last) return AfterTurn::Stop;
  starts_.endKnown(piece.index, handover_.unfinished.state());
  return AfterTurn::GoOn;
}

// Reads a piece to `readPoint`, the bytes carried from the piece before
// going just ahead of it.
bool PieceConversion::readPiece(char* readPoint, Piece& piece) {
  const std::lock_guard<std::mutex> lock(readMutex_);
  if (logDone_ || turns_.stopped()) return false;
  char* const bytes = readPoint - carrySize_;
  std::memcpy(bytes, carry_.get(), carrySize_);
  log_.read(readPoint, static_cast<std::streamsize>(options_.pieceSize));
  const std::size_t read = static_cast<std::size_t>(log_.gcount());
  piece.index = piecesRead_++;
  piece.readError = log_.bad();
  piece.last = piece.readError || read < options_.pieceSize;
  logDone_ = piece.last;
  const std::size_t size = carrySize_ + read;
  piece.bytes = bytes;
  piece.size = piece.last ? size : pieceEnd(bytes, carrySize_, read);
  carrySize_ = size - piece.size;
  std::memcpy(carry_.get(), bytes + piece.size, carrySize_);
  return true;
}

}  // namespace

ConversionResult convertLog(std::istream& log, KmlPathWriter& writer, WarningSink& warnings,
                            const ConversionOptions& options) {
  writer.flush();
  if (writer.failed()) return {ConversionStatus::WriteFailed, 0, 0};
  PieceConversion conversion(log, writer.stream(), writer.lineEnd(), writer.form(), warnings,
                             options);
  ConversionResult result = conversion.run();
  if (result.status != ConversionStatus::Complete) return result;
  if (conversion.timesWithoutZone()) warnings.warnTimesTakenAsUtc();
  writer.continueAfter(result.pathCount, conversion.trackOpen());
  if (!writer.finish()) result.status = ConversionStatus::WriteFailed;
  return result;
}

}  // namespace orvatrace
