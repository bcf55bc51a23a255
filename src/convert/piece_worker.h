#ifndef ORVATRACE_CONVERT_PIECE_WORKER_H_
#define ORVATRACE_CONVERT_PIECE_WORKER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "convert/convert_log.h"
#include "convert/ordered_output.h"
#include "convert/path_spools.h"
#include "convert/piece_output.h"
#include "convert/piece_protocol.h"
#include "convert/record_loop.h"
#include "convert/timed_paths.h"
#include "gpslog/field_scan.h"
#include "gpslog/record_grammar.h"
#include "gpslog/track_log_reader.h"

namespace orvatrace {

// Puts in `result` how a conversion of (part of) a piece ended, its
// warnings passed on already, its error line counted from the log's start.
// Returns whether the conversion goes on.
inline bool noteEnd(ConversionResult& result, bool written, TrackLogReader::Status status,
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

// One thread's buffers, and the steps of the protocol (piece_protocol.h)
// that work on its piece: scanShape (2), convertAhead (3), writeInTurn (5
// and 6) and afterTurn (8). Used by its own thread only.
//
// Contract: convertAhead(piece, …) runs before the piece's turn, on the
// bytes read to readPoint(…); writeInTurn(piece, …) runs in its turn, once
// convertAhead has run for the same piece (unless the piece had a read
// error), and afterTurn() after it; the buffer keeps the piece until then.
template <typename Sink>
class PieceWorker final : private LateBody {
 public:
  // Everything a piece of ordinary fields needs is made here, so that a
  // thread that has its worker needs memory only for long fields. The
  // worker writes its pieces through `encoder`, to `writer`; `spools` are
  // a timed document's.
  PieceWorker(const ConversionOptions& options, std::string_view lineEnd, const DocumentForm& form,
              std::unique_ptr<PieceEncoder> encoder, OrderedWriter& writer, PathSpools* spools);

  // Where a piece is read to after `carried` bytes carried over from the
  // piece before, which go just before it: an address of kReadAlignment,
  // with room after it for pieceRead(options, carried) bytes.
  char* readPoint(std::size_t carried) const;

  // Finds the piece's shape, for its start to be settled before it is
  // converted ahead; valid until the next scan.
  const PieceShape& scanShape(const Piece& piece);
  const PieceShape& shape() const { return shape_; }

  // Converts the piece's body, from `leadInSize` on, into the worker's text.
  // `warningRoom` is how many warnings may yet be shown.
  void convertAhead(const Piece& piece, std::size_t leadInSize, std::size_t warningRoom);

  // In turn: puts the piece in its output after what the pieces before left
  // in `turn`. Returns true when the piece ended well and the conversion may
  // go on to the next; false when it stops, the reason in turn.result.
  bool writeInTurn(const Piece& piece, TurnState<Sink>& turn);
  // After the piece's turn, whatever it ended in: writes its output.
  void afterTurn() { output_.end(); }

 private:
  // Keeps a body's text in a buffer of fixed size. A write that does not
  // fit fails; or, when `countsPastRoom`, it succeeds and the text is lost
  // (overflowed()), so that the conversion goes on to count what the body
  // holds.
  class BodyText : public std::streambuf {
   public:
    BodyText(std::size_t capacity, bool countsPastRoom)
        : bytes_(new char[capacity]), capacity_(capacity), countsPastRoom_(countsPastRoom) {
      clear();
    }
    void clear() {
      setp(bytes_.get(), bytes_.get() + capacity_);
      overflowed_ = false;
    }
    std::string_view text() const { return {pbase(), static_cast<std::size_t>(pptr() - pbase())}; }
    bool overflowed() const { return overflowed_; }

   protected:
    int_type overflow(int_type c) override {
      if (!countsPastRoom_) return traits_type::eof();
      overflowed_ = true;
      setp(bytes_.get(), bytes_.get() + capacity_);
      return traits_type::not_eof(c);
    }

   private:
    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_;
    bool countsPastRoom_;
    bool overflowed_ = false;
  };

  struct Converted {
    bool written;             // every write succeeded
    std::uint64_t pathCount;  // as the sink counts them
  };
  BodyVerdict judgeBody(const Piece& piece, const TurnState<Sink>& turn) const;
  bool acceptBody(const Piece& piece, TurnState<Sink>& turn, bool late);
  bool convertInTurn(const Piece& piece, std::size_t from, std::size_t to, bool last,
                     TurnState<Sink>& turn);
  template <typename Write>
  bool writeTimed(TurnState<Sink>& turn, Write write);
  // The body accepted late, made again after the turn.
  bool writeTo(std::ostream& out, std::uint64_t firstNumber) override;
  template <typename Begin>
  Converted convert(const Piece& piece, std::size_t from, std::size_t to, std::uint64_t linesBefore,
                    const TrackLogReader::UnfinishedRecord& unfinished, std::ostream& out,
                    WarningList& warnings, std::size_t warningRoom, Begin begin,
                    TimedPaths<Sink>* timedPaths, bool closesAtEnd);

  const std::string_view lineEnd_;
  const DocumentForm form_;
  // A timed document's paths of the body converted ahead, in spools of
  // memory: its whens in half of outputLimit and its coordinates in three
  // quarters, besides its text.
  std::optional<MemorySpool> aheadWhens_;
  std::optional<MemorySpool> aheadCoords_;
  PathSpool aheadSpool_;
  std::optional<PathSpools> aheadSpools_;
  std::unique_ptr<TimedPaths<Sink>> aheadPaths_;
  std::unique_ptr<char[]> buffer_;  // the piece, the bytes carried from the one before first
  TrackLogReader reader_;
  BodyText text_;                         // the body's text converted ahead
  std::ostream textOut_;                  // over text_
  std::unique_ptr<char[]> writerBuffer_;  // borrowed by each conversion's sink
  std::unique_ptr<FieldBound[]> bounds_;  // for scanShape
  WarningList warnings_;                  // of the last conversion in turn
  PieceShape shape_;
  ConvertedAhead<Sink> ahead_;  // of the piece the worker holds
  std::unique_ptr<PieceEncoder> encoder_;
  PieceOutput<Sink> output_;  // of the piece in turn
};

template <typename Sink>
PieceWorker<Sink>::PieceWorker(const ConversionOptions& options, std::string_view lineEnd,
                               const DocumentForm& form, std::unique_ptr<PieceEncoder> encoder,
                               OrderedWriter& writer, PathSpools* spools)
    : lineEnd_(lineEnd),
      form_(form),
      // Room to align the read point, and for scanFields to round the last
      // block of a piece up.
      buffer_(new char[pieceRoom(options) + kReadAlignment - 1 + kScanWidth]),
      text_(options.outputLimit, options.longBodiesAfterTurn && options.time == nullptr),
      textOut_(&text_),
      writerBuffer_(new char[Sink::kBufferRoom]),
      bounds_(new FieldBound[kMaxScanSize + 1 + kBoundsSlack]),
      encoder_(std::move(encoder)),
      output_(*encoder_, writer, spools) {
  if (options.time != nullptr) {
    aheadWhens_.emplace(options.outputLimit / 2);
    aheadCoords_.emplace(options.outputLimit * 3 / 4);
    aheadSpool_ = {&*aheadWhens_, &*aheadCoords_};
    aheadSpools_.emplace(std::span<const PathSpool>(&aheadSpool_, 1));
    aheadPaths_ = std::make_unique<TimedPaths<Sink>>(*options.time, *aheadSpools_, lineEnd, form);
  }
  // A path's text is longer than 128 bytes, so the text's room runs out
  // before this does. A text that outgrows its room and goes on counting
  // has room for the paths of an ordinary path start a line.
  ahead_.marks.reserve(options.outputLimit / 128 + 1 +
                       (options.longBodiesAfterTurn ? options.pieceSize / 16 : 0));
}

template <typename Sink>
char* PieceWorker<Sink>::readPoint(std::size_t carried) const {
  char* const start = buffer_.get() + carried;
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(start) % kReadAlignment;
  return misalignment == 0 ? start : start + (kReadAlignment - misalignment);
}

template <typename Sink>
const PieceShape& PieceWorker<Sink>::scanShape(const Piece& piece) {
  shape_.scan(piece.bytes, piece.size, bounds_.get());
  return shape_;
}

template <typename Sink>
void PieceWorker<Sink>::convertAhead(const Piece& piece, std::size_t leadInSize,
                                     std::size_t warningRoom) {
  ahead_.piece = piece;
  ahead_.leadInSize = leadInSize;
  text_.clear();
  textOut_.clear();
  // A timed document's paths are written as they close: none is open in
  // the sink before the body.
  if (aheadPaths_) aheadPaths_->beginAhead(assumesOpenPath(piece));
  const Converted converted = convert(
      piece, leadInSize, piece.size, 0, TrackLogReader::UnfinishedRecord(), textOut_,
      ahead_.warnings, warningRoom,
      [&](Sink& sink) {
        sink.leavePathNumbersOut(assumesOpenPath(piece) && !aheadPaths_, ahead_.marks);
      },
      aheadPaths_.get(), false);
  ahead_.text = text_.text();
  ahead_.countsHold = converted.written && !(aheadPaths_ && aheadPaths_->failed());
  ahead_.fits = ahead_.countsHold && !text_.overflowed();
  ahead_.pathCount = converted.pathCount;
  ahead_.lines = reader_.lines();
  ahead_.status = reader_.status();
  ahead_.errorLine = reader_.errorLine();
  ahead_.unfinished = reader_.unfinished();
}

template <typename Sink>
BodyVerdict PieceWorker<Sink>::judgeBody(const Piece& piece, const TurnState<Sink>& turn) const {
  if (turn.handover.unfinished.fieldCount != 0) return BodyVerdict::BeganInsideRecord;
  const bool openPathGuessed = (turn.handover.pathCount > 0) == assumesOpenPath(piece);
  if (!ahead_.fits) {
    return ahead_.countsHold && openPathGuessed ? BodyVerdict::AcceptedLate
                                                : BodyVerdict::TextTooLong;
  }
  // A timed body's guess is of the open path, whose points are not yet in
  // the output.
  if (turn.timedPaths) {
    return turn.timedPaths->canAppend(*aheadPaths_) ? BodyVerdict::Accepted
                                                    : BodyVerdict::PathGuessWrong;
  }
  // A body without text has no point to put in the wrong path.
  if (!ahead_.text.empty() && !openPathGuessed) return BodyVerdict::PathGuessWrong;
  return BodyVerdict::Accepted;
}

template <typename Sink>
bool PieceWorker<Sink>::writeInTurn(const Piece& piece, TurnState<Sink>& turn) {
  output_.begin(piece.index);
  if (const ConversionStatus failure = turn.writer.failure();
      failure != ConversionStatus::Complete) {
    turn.result.status = failure;
    return false;
  }
  if (piece.readError) {
    // The records read whole before the failure are converted and warned
    // of, as in one go; the one it cut is left unfinished, as if the log
    // went on.
    if (convertInTurn(piece, 0, piece.size, false, turn)) {
      turn.result.status = ConversionStatus::ReadError;
    }
    return false;
  }
  // Step 5: the lead-in.
  const bool bodyEmpty = ahead_.leadInSize == piece.size;
  if (ahead_.leadInSize > 0) {
    if (!convertInTurn(piece, 0, ahead_.leadInSize, bodyEmpty && piece.last, turn)) return false;
    if (bodyEmpty) return true;
  }
  // Step 6: the body.
  switch (judgeBody(piece, turn)) {
    case BodyVerdict::Accepted:
      return acceptBody(piece, turn, false);
    case BodyVerdict::AcceptedLate:
      return acceptBody(piece, turn, true);
    case BodyVerdict::BeganInsideRecord:
      turn.startsVary = true;
      break;
    case BodyVerdict::TextTooLong:
    case BodyVerdict::PathGuessWrong:
      break;
  }
  return convertInTurn(piece, ahead_.leadInSize, piece.size, piece.last, turn);
}

// The accepted body: a timed document's open path takes the body's part of
// it, and is written before the body's text if the body closes it; the
// path the body left open, if any, is the open one, and is written if the
// log ends with the piece. Then the body goes into the output, its text or,
// `late`, its text to be made again after the turn.
template <typename Sink>
bool PieceWorker<Sink>::acceptBody(const Piece& piece, TurnState<Sink>& turn, bool late) {
  PieceHandover& handover = turn.handover;
  TimedPaths<Sink>* const paths = turn.timedPaths.get();
  bool written = true;
  if (paths != nullptr) {
    written = writeTimed(turn, [&](Sink& sink) {
      paths->append(*aheadPaths_, handover.lines, sink, warnings_, &output_);
    });
  }
  const std::uint64_t firstNumber = handover.pathCount + 1;
  written = written && (late ? output_.addLateBody(*this, firstNumber)
                             : output_.addBody(ahead_.text, ahead_.marks, firstNumber));
  const std::uint64_t linesBefore = handover.lines;
  handover.append(ahead_.lines, ahead_.pathCount, ahead_.unfinished);
  // The piece's warnings are shown before a failed write is, as in one go.
  turn.passOn(ahead_.warnings, linesBefore);
  if (paths != nullptr && written && piece.last && ahead_.status == TrackLogReader::Status::End) {
    written = writeTimed(turn, [&](Sink& sink) { paths->closePath(sink, warnings_, &output_); });
  }
  if (paths != nullptr && paths->failed()) {
    turn.result.status = ConversionStatus::SpoolFailed;
    return false;
  }
  return noteEnd(turn.result, written, ahead_.status, linesBefore + ahead_.errorLine);
}

// In turn: writes the paths of a timed document that `write` closes into
// the output's text, after the pieces before, and passes on their warnings.
// Returns false when a write failed.
template <typename Sink>
template <typename Write>
bool PieceWorker<Sink>::writeTimed(TurnState<Sink>& turn, Write write) {
  PieceHandover& handover = turn.handover;
  warnings_.clear(turn.warningRoom());
  Sink sink(output_.text(), lineEnd_, writerBuffer_.get(), form_);
  sink.continueAfter(handover.pathCount, false);
  write(sink);
  sink.flush();
  handover.pathCount = sink.pathCount();
  turn.passOn(warnings_, 0);
  return !sink.failed();
}

// Converts bytes `from` to `to` of the piece in its turn, straight into the
// output after what the pieces before left; `last` when the log ends with
// them. Its counts are from the log's start. Returns false when the
// conversion is to stop.
template <typename Sink>
bool PieceWorker<Sink>::convertInTurn(const Piece& piece, std::size_t from, std::size_t to,
                                      bool last, TurnState<Sink>& turn) {
  PieceHandover& handover = turn.handover;
  const std::uint64_t pathsBefore = handover.pathCount;
  Piece part = piece;
  part.last = last;
  const Converted converted = convert(
      part, from, to, handover.lines, handover.unfinished, output_.straight(), warnings_,
      turn.warningRoom(),
      [&](Sink& sink) {
        // A timed document's paths are closed as soon as they are written.
        sink.continueAfter(pathsBefore, !turn.timedPaths);
      },
      turn.timedPaths.get(), true);
  handover.takeOver(converted.pathCount, reader_);
  turn.passOn(warnings_, 0);
  if (turn.timedPaths && turn.timedPaths->failed()) {
    turn.result.status = ConversionStatus::SpoolFailed;
    return false;
  }
  return noteEnd(turn.result, converted.written, reader_.status(), reader_.errorLine());
}

// After the turn: the body accepted late, converted again with its counts
// and warnings those of the body converted ahead.
template <typename Sink>
bool PieceWorker<Sink>::writeTo(std::ostream& out, std::uint64_t firstNumber) {
  return convert(
             ahead_.piece, ahead_.leadInSize, ahead_.piece.size, 0,
             TrackLogReader::UnfinishedRecord(), out, warnings_, 0,
             [&](Sink& sink) { sink.continueAfter(firstNumber - 1); }, nullptr, false)
      .written;
}

// Converts bytes `from` to `to` of the piece into `out`, its lines
// following `linesBefore` and its first record beginning with `unfinished`,
// its warnings into `warnings`, by a sink that `begin` sets going on from
// the pieces before; the paths of a timed document by `timedPaths`, the last
// of them closed at the log's end when `closesAtEnd`. The sink is made
// here, on the stack, so that the compiler knows that no byte of text it
// stores changes the sink.
template <typename Sink>
template <typename Begin>
typename PieceWorker<Sink>::Converted PieceWorker<Sink>::convert(
    const Piece& piece, std::size_t from, std::size_t to, std::uint64_t linesBefore,
    const TrackLogReader::UnfinishedRecord& unfinished, std::ostream& out, WarningList& warnings,
    std::size_t warningRoom, Begin begin, TimedPaths<Sink>* timedPaths, bool closesAtEnd) {
  reader_.restart(
      piece.bytes + from, to - from, linesBefore, unfinished,
      piece.last ? TrackLogReader::NextPiece::None : TrackLogReader::NextPiece::Follows);
  warnings.clear(warningRoom);
  Sink sink(out, lineEnd_, writerBuffer_.get(), form_);
  begin(sink);
  if (timedPaths != nullptr) {
    TimedPathHandling<Sink> handling(*timedPaths, sink);
    convertRecords(reader_, handling, warnings);
    if (closesAtEnd && piece.last && reader_.status() == TrackLogReader::Status::End &&
        !sink.failed()) {
      timedPaths->closePath(sink, warnings);
    }
    timedPaths->flush();
  } else {
    PlainPaths<Sink> handling(sink);
    convertRecords(reader_, handling, warnings);
  }
  sink.flush();
  return {!sink.failed(), sink.pathCount()};
}

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_PIECE_WORKER_H_
