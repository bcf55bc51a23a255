#include "convert/convert_log.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "convert/piece_handover.h"
#include "convert/record_loop.h"
#include "convert/turns.h"
#include "gpslog/field_scan.h"

namespace orvatrace {
namespace {

// Reads bytes in memory, given anew for each piece.
class MemoryInput : public std::streambuf {
 public:
  void reset(char* bytes, std::size_t size) { setg(bytes, bytes, bytes + size); }
};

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

struct Piece {
  std::size_t index = 0;
  std::size_t size = 0;
  bool last = false;  // the log ends with it
  bool readError = false;
};

// Which thread takes part in the conversion.
enum class Thread { Caller, Helper };

class PieceConversion {
 public:
  PieceConversion(std::istream& log, std::ostream& document, std::string_view lineEnd,
                  WarningSink& warnings, const ConversionOptions& options)
      : options_(options),
        lineEnd_(lineEnd),
        log_(log),
        carry_(new char[carryCapacity(options)]),
        document_(document),
        warnings_(warnings) {}

  // Converts the whole log; the result's pathCount counts the paths written.
  ConversionResult run();

 private:
  class Worker;

  void takePart(Thread thread);
  void startHelpers();
  void work(Worker& worker, Thread thread);
  bool readPiece(char* buffer, Piece& piece);

  const ConversionOptions options_;
  const std::string_view lineEnd_;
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

  // Used only by the thread whose turn it is.
  std::ostream& document_;
  WarningSink& warnings_;
  std::uint64_t warningsPassed_ = 0;  // with their lines
  PieceHandover handover_;
  ConversionResult result_;
};

// One thread's buffers, and what it made of its piece ahead of its turn.
//
// Contract: convertAhead(piece) runs before the piece's turn, on the bytes
// in buffer(); writeInTurn(piece) runs in its turn, once convertAhead has
// run for the same piece (unless the piece had a read error); the buffer
// keeps the piece until then.
class PieceConversion::Worker {
 public:
  Worker(const ConversionOptions& options, std::string_view lineEnd)
      : lineEnd_(lineEnd),
        buffer_(new char[carryCapacity(options) + options.pieceSize]),
        in_(&input_),
        reader_(in_),
        text_(options.outputLimit),
        textOut_(&text_) {}

  char* buffer() { return buffer_.get(); }

  // Converts the piece taken to begin with a record and to follow an open
  // path if any piece comes before it, numbers left out.
  void convertAhead(const Piece& piece) {
    text_.clear();
    textOut_.clear();
    const Converted converted =
        convert(piece, 0, TrackLogReader::UnfinishedRecord(), textOut_,
                [&](KmlPathWriter& writer) { writer.leavePathNumbersOut(piece.index > 0); });
    fits_ = converted.written;
    pathCount_ = converted.pathCount;
    reader_.takeUnfinished(unfinished_);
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
    const bool guessedRight = fits_ && handover.unfinished.fieldCount == 0 &&
                              (piece.index == 0 || handover.pathCount > 0);
    // The conversion ahead counted lines from the piece's start; one in
    // turn counts them from the log's.
    const std::uint64_t linesBefore = guessedRight ? handover.lines : 0;
    bool written;
    if (guessedRight) {
      written =
          KmlPathWriter::writeNumbered(conversion.document_, text_.text(), handover.pathCount + 1);
      handover.append(reader_.lines(), pathCount_, unfinished_);
    } else {
      const std::uint64_t pathsBefore = handover.pathCount;
      const Converted converted =
          convert(piece, handover.lines, handover.unfinished, conversion.document_,
                  [&](KmlPathWriter& writer) { writer.continueAfter(pathsBefore); });
      written = converted.written;
      reader_.takeUnfinished(unfinished_);
      handover.takeOver(reader_.lines(), converted.pathCount, unfinished_);
    }
    warnings_.passOn(conversion.warnings_, linesBefore, conversion.warningsPassed_);
    result.pathCount = handover.pathCount;
    if (!written) {
      result.status = ConversionStatus::WriteFailed;
      return AfterTurn::Stop;
    }
    if (reader_.status() == TrackLogReader::Status::FieldTooLong) {
      result.status = ConversionStatus::FieldTooLong;
      result.errorLine = linesBefore + reader_.errorLine();
      return AfterTurn::Stop;
    }
    return piece.last ? AfterTurn::Stop : AfterTurn::GoOn;
  }

 private:
  struct Converted {
    bool written;             // every write succeeded
    std::uint64_t pathCount;  // as the writer counts them
  };

  // Converts the piece into `out`, its lines following `linesBefore` and its
  // first record beginning with `unfinished`, by a writer that `begin` sets
  // going on from the pieces before.
  template <typename Begin>
  Converted convert(const Piece& piece, std::uint64_t linesBefore,
                    const TrackLogReader::UnfinishedRecord& unfinished, std::ostream& out,
                    Begin begin) {
    input_.reset(buffer_.get(), piece.size);
    in_.clear();
    reader_.restart(
        linesBefore, unfinished,
        piece.last ? TrackLogReader::NextPiece::None : TrackLogReader::NextPiece::Follows);
    warnings_.clear();
    KmlPathWriter writer(out, lineEnd_);
    begin(writer);
    convertRecords(reader_, writer, warnings_);
    writer.flush();
    return {!writer.failed(), writer.pathCount()};
  }

  const std::string_view lineEnd_;
  std::unique_ptr<char[]> buffer_;  // the piece, after the bytes carried from the one before
  MemoryInput input_;               // reads the piece from buffer_
  std::istream in_;                 // over input_, for reader_
  TrackLogReader reader_;
  PieceText text_;        // the piece's text converted ahead
  std::ostream textOut_;  // over text_
  WarningList warnings_;  // of the last conversion of the piece
  // What convertAhead made of the piece: whether its text fitted, its paths
  // and the record it ended inside.
  bool fits_ = false;
  std::uint64_t pathCount_ = 0;
  TrackLogReader::UnfinishedRecord unfinished_;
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
      worker = std::make_unique<Worker>(options_, lineEnd_);
    } catch (const std::bad_alloc&) {
      if (thread == Thread::Caller) throw;
      return;  // a helper without room for its buffers leaves the work to the others
    }
    work(*worker, thread);
  } catch (...) {
    turns_.fail(std::current_exception());
  }
}

// Helpers start once the log proves longer than a piece: a short log is
// converted at once.
void PieceConversion::startHelpers() {
  helpers_.reserve(options_.workers);
  for (unsigned i = 1; i < options_.workers; ++i) {
    try {
      helpers_.emplace_back(&PieceConversion::takePart, this, Thread::Helper);
    } catch (const std::system_error&) {
      return;  // the system refuses more threads: fewer do the work
    }
  }
}

void PieceConversion::work(Worker& worker, Thread thread) {
  Piece piece;
  while (readPiece(worker.buffer(), piece)) {
    if (thread == Thread::Caller && piece.index == 0 && !piece.last) startHelpers();
    if (!piece.readError) worker.convertAhead(piece);
    if (!turns_.await(piece.index)) return;
    turns_.pass(worker.writeInTurn(piece, *this));
  }
}

bool PieceConversion::readPiece(char* buffer, Piece& piece) {
  const std::lock_guard<std::mutex> lock(readMutex_);
  if (logDone_ || turns_.stopped()) return false;
  std::memcpy(buffer, carry_.get(), carrySize_);
  log_.read(buffer + carrySize_, static_cast<std::streamsize>(options_.pieceSize));
  const std::size_t read = static_cast<std::size_t>(log_.gcount());
  piece.index = piecesRead_++;
  piece.readError = log_.bad();
  piece.last = piece.readError || read < options_.pieceSize;
  logDone_ = piece.last;
  const std::size_t size = carrySize_ + read;
  piece.size = piece.last ? size : pieceEnd(buffer, carrySize_, read);
  carrySize_ = size - piece.size;
  std::memcpy(carry_.get(), buffer + piece.size, carrySize_);
  return true;
}

}  // namespace

ConversionResult convertLog(std::istream& log, KmlPathWriter& writer, WarningSink& warnings,
                            const ConversionOptions& options) {
  writer.flush();
  if (writer.failed()) return {ConversionStatus::WriteFailed, 0, 0};
  PieceConversion conversion(log, writer.stream(), writer.lineEnd(), warnings, options);
  ConversionResult result = conversion.run();
  if (result.status != ConversionStatus::Complete) return result;
  writer.continueAfter(result.pathCount);
  if (!writer.finish()) result.status = ConversionStatus::WriteFailed;
  return result;
}

}  // namespace orvatrace
