#include "frontend/piece_converter.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "gpslog/field_scan.h"
#include "kml/kml_path_writer.h"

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

// Keeps a piece's warnings until its turn: as many as can be shown, and a
// count of the rest.
class PieceWarnings {
 public:
  PieceWarnings() { kept_.reserve(WarningReporter::kShown); }
  void report(std::uint64_t line, std::string_view problem) {
    if (kept_.size() < WarningReporter::kShown) {
      kept_.push_back({line, problem});
    } else {
      ++unkept_;
    }
  }
  void passOn(WarningReporter& to, std::uint64_t linesBefore) const {
    for (const Warning& warning : kept_) to.report(linesBefore + warning.line, warning.problem);
    to.countUnshown(unkept_);
  }
  void clear() {
    kept_.clear();
    unkept_ = 0;
  }

 private:
  struct Warning {
    std::uint64_t line;
    std::string_view problem;  // one of the texts, which outlive every piece
  };
  std::vector<Warning> kept_;
  std::uint64_t unkept_ = 0;
};

// Writes a piece's text with each path number mark replaced by the next
// number from `number`.
bool writeNumbered(std::streambuf& out, std::string_view text, std::uint64_t number) {
  const auto write = [&](std::string_view bytes) {
    return out.sputn(bytes.data(), static_cast<std::streamsize>(bytes.size())) ==
           static_cast<std::streamsize>(bytes.size());
  };
  for (;;) {
    const std::size_t mark = text.find(KmlPathWriter::kPathNumberMark);
    if (!write(text.substr(0, mark))) return false;
    if (mark == std::string_view::npos) return true;
    char digits[20];
    const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), number++);
    if (!write(std::string_view(digits, static_cast<std::size_t>(end.ptr - digits)))) return false;
    text.remove_prefix(mark + 1);
  }
}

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
std::size_t carryCapacity(const PieceOptions& options) {
  return std::max(options.pieceSize, TrackLogReader::kMaxFieldLength);
}

struct Piece {
  std::size_t index = 0;
  std::size_t size = 0;
  bool last = false;  // the log ends with it
  bool readError = false;
};

class PieceConversion {
 public:
  PieceConversion(std::istream& log, std::streambuf& document, std::string_view lineEnd,
                  WarningReporter& warnings, const PieceOptions& options)
      : options_(options),
        lineEnd_(lineEnd),
        log_(log),
        carry_(new char[carryCapacity(options)]),
        document_(document),
        warnings_(warnings) {}

  PieceOutcome run();

 private:
  class Worker;

  void takePart(bool caller);
  void startHelpers();
  void work(Worker& worker, bool caller);
  bool readPiece(char* buffer, Piece& piece);
  bool stopped();
  bool awaitTurn(std::size_t index);
  void passTurn(bool stop);
  void fail(std::exception_ptr failure);

  const PieceOptions options_;
  const std::string_view lineEnd_;
  std::vector<std::thread> helpers_;  // started and joined by the caller's thread

  // The log, read a piece at a time in turn; the bytes after the end of a
  // piece begin the next.
  std::mutex readMutex_;
  std::istream& log_;
  std::unique_ptr<char[]> carry_;
  std::size_t carrySize_ = 0;
  std::size_t piecesRead_ = 0;
  bool logDone_ = false;

  // The turn to write: the index of the piece whose text comes next.
  std::mutex turnMutex_;
  std::condition_variable turnPassed_;
  std::size_t turn_ = 0;
  bool stopped_ = false;
  std::exception_ptr failure_;

  // Used only by the worker whose turn it is: what the pieces before left.
  std::streambuf& document_;
  WarningReporter& warnings_;
  std::uint64_t lines_ = 0;
  TrackLogReader::UnfinishedRecord unfinished_;
  PieceOutcome outcome_;  // its pathCount: the paths written so far
};

// One thread's buffers, and what it made of its piece ahead of its turn.
class PieceConversion::Worker {
 public:
  Worker(const PieceOptions& options, std::string_view lineEnd)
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
  // left. Returns false when the conversion is to stop.
  bool writeInTurn(const Piece& piece, PieceConversion& conversion) {
    PieceOutcome& outcome = conversion.outcome_;
    if (piece.readError) {
      outcome.status = TrackLogReader::Status::ReadError;
      return false;
    }
    const bool guessedRight = fits_ && conversion.unfinished_.fieldCount == 0 &&
                              (piece.index == 0 || outcome.pathCount > 0);
    // The conversion ahead counted lines from the piece's start; one in
    // turn counts them from the log's.
    const std::uint64_t linesBefore = guessedRight ? conversion.lines_ : 0;
    bool written;
    if (guessedRight) {
      written = writeNumbered(conversion.document_, text_.text(), outcome.pathCount + 1);
      outcome.pathCount += pathCount_;
      conversion.lines_ += reader_.lines();
      std::swap(conversion.unfinished_, unfinished_);
      for (int i = 0; i < conversion.unfinished_.fieldCount; ++i) {
        conversion.unfinished_.lines[i] += linesBefore;
      }
    } else {
      std::ostream out(&conversion.document_);
      const std::uint64_t pathsBefore = outcome.pathCount;
      const Converted converted =
          convert(piece, conversion.lines_, conversion.unfinished_, out,
                  [&](KmlPathWriter& writer) { writer.continueAfter(pathsBefore); });
      written = converted.written;
      outcome.pathCount = converted.pathCount;
      conversion.lines_ = reader_.lines();
      reader_.takeUnfinished(conversion.unfinished_);
    }
    warnings_.passOn(conversion.warnings_, linesBefore);
    if (!written) {
      outcome.writeFailed = true;
      return false;
    }
    if (reader_.status() == TrackLogReader::Status::FieldTooLong) {
      outcome.status = TrackLogReader::Status::FieldTooLong;
      outcome.errorLine = linesBefore + reader_.errorLine();
      return false;
    }
    return !piece.last;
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
    reader_.restart(linesBefore, unfinished, !piece.last);
    warnings_.clear();
    KmlPathWriter writer(out, lineEnd_);
    begin(writer);
    convertRecords(reader_, writer, warnings_);
    writer.flush();
    return {!writer.failed(), writer.pathCount()};
  }

  const std::string_view lineEnd_;
  std::unique_ptr<char[]> buffer_;
  MemoryInput input_;
  std::istream in_;
  TrackLogReader reader_;
  PieceText text_;
  std::ostream textOut_;
  PieceWarnings warnings_;
  // What convertAhead made of the piece.
  bool fits_ = false;
  std::uint64_t pathCount_ = 0;
  TrackLogReader::UnfinishedRecord unfinished_;
};

PieceOutcome PieceConversion::run() {
  takePart(true);
  for (std::thread& helper : helpers_) helper.join();
  if (failure_) std::rethrow_exception(failure_);
  return outcome_;
}

void PieceConversion::takePart(bool caller) {
  try {
    std::unique_ptr<Worker> worker;
    try {
      worker = std::make_unique<Worker>(options_, lineEnd_);
    } catch (const std::bad_alloc&) {
      if (caller) throw;
      return;  // a helper without room for its buffers leaves the work to the others
    }
    work(*worker, caller);
  } catch (...) {
    fail(std::current_exception());
  }
}

// Helpers start once the log proves longer than a piece: a short log is
// converted at once.
void PieceConversion::startHelpers() {
  helpers_.reserve(options_.workers);
  for (unsigned i = 1; i < options_.workers; ++i) {
    try {
      helpers_.emplace_back(&PieceConversion::takePart, this, false);
    } catch (const std::system_error&) {
      return;  // the system refuses more threads: fewer do the work
    }
  }
}

void PieceConversion::work(Worker& worker, bool caller) {
  Piece piece;
  while (readPiece(worker.buffer(), piece)) {
    if (caller && piece.index == 0 && !piece.last) startHelpers();
    if (!piece.readError) worker.convertAhead(piece);
    if (!awaitTurn(piece.index)) return;
    passTurn(!worker.writeInTurn(piece, *this));
  }
}

bool PieceConversion::readPiece(char* buffer, Piece& piece) {
  const std::lock_guard<std::mutex> lock(readMutex_);
  if (logDone_ || stopped()) return false;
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

bool PieceConversion::stopped() {
  const std::lock_guard<std::mutex> lock(turnMutex_);
  return stopped_;
}

bool PieceConversion::awaitTurn(std::size_t index) {
  std::unique_lock<std::mutex> lock(turnMutex_);
  turnPassed_.wait(lock, [&] { return stopped_ || turn_ == index; });
  return !stopped_;
}

void PieceConversion::passTurn(bool stop) {
  {
    const std::lock_guard<std::mutex> lock(turnMutex_);
    ++turn_;
    if (stop) stopped_ = true;
  }
  turnPassed_.notify_all();
}

void PieceConversion::fail(std::exception_ptr failure) {
  {
    const std::lock_guard<std::mutex> lock(turnMutex_);
    if (!failure_) failure_ = failure;
    stopped_ = true;
  }
  turnPassed_.notify_all();
}

}  // namespace

PieceOutcome convertInPieces(std::istream& log, std::streambuf& document, std::string_view lineEnd,
                             WarningReporter& warnings, const PieceOptions& options) {
  PieceConversion conversion(log, document, lineEnd, warnings, options);
  return conversion.run();
}

}  // namespace orvatrace
