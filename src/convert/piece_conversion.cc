#include "convert/piece_conversion.h"

namespace orvatrace {
namespace {

// Puts in `result` how a conversion of (part of) a piece ended, its
// warnings passed on already, its error line counted from the log's start;
// false when the conversion is to stop.
bool goesOn(ConversionResult& result, bool written, TrackLogReader::Status status,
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

}  // namespace

std::size_t WrittenSoFar::warningRoom() const {
  const std::uint64_t passed = warningsPassed.load(std::memory_order_relaxed);
  return WarningSink::kWithLines - std::min<std::uint64_t>(passed, WarningSink::kWithLines);
}

void WrittenSoFar::passOn(const WarningList& list, std::uint64_t linesBefore) {
  std::uint64_t passed = warningsPassed.load(std::memory_order_relaxed);
  list.passOn(warnings, linesBefore, passed);
  warningsPassed.store(passed, std::memory_order_relaxed);
}

BodyVerdict judgeBody(const Piece& piece, const ConvertedAhead& ahead,
                      const PieceHandover& handover) {
  if (handover.unfinished.fieldCount != 0) return BodyVerdict::BeganInsideRecord;
  if (!ahead.fits) return BodyVerdict::TextTooLong;
  // A body without text has no point to put in the wrong path.
  if (!ahead.text.empty() && (handover.pathCount > 0) != assumesOpenPath(piece)) {
    return BodyVerdict::PathGuessWrong;
  }
  return BodyVerdict::Accepted;
}

PieceWorker::PieceWorker(const ConversionOptions& options, std::string_view lineEnd,
                         const DocumentForm& form, DeflatedPieces* deflated,
                         DeferredPieces* deferred)
    : lineEnd_(lineEnd),
      form_(form),
      aheadPaths_(options.time == nullptr
                      ? nullptr
                      : std::make_unique<TimedPaths>(*options.time, options.outputLimit / 2,
                                                     options.outputLimit * 3 / 4, lineEnd)),
      // Room to align the read point, and for scanFields to round the last
      // block of a piece up.
      buffer_(new char[pieceRoom(options) + kReadAlignment - 1 + kScanWidth]),
      text_(options.outputLimit, deflated != nullptr && options.time == nullptr),
      textOut_(&text_),
      writerBuffer_(new char[KmlPathWriter::kBufferRoom]),
      bounds_(new FieldBound[kMaxScanSize + 1 + kBoundsSlack]),
      deflation_(deflated != nullptr ? std::make_unique<PieceDeflation>(*deflated) : nullptr),
      deferred_(deferred != nullptr ? std::make_unique<DeferredText>(*deferred) : nullptr) {
  // A path's text is longer than 128 bytes, so the text's room runs out
  // before this does. A text that outgrows its room and goes on (a KMZ
  // document's) has room for the paths of an ordinary path start a line.
  ahead_.marks.reserve(options.outputLimit / 128 + 1 +
                       (deflated != nullptr ? options.pieceSize / 16 : 0));
}

char* PieceWorker::readPoint(std::size_t carried) const {
  char* const start = buffer_.get() + carried;
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(start) % kReadAlignment;
  return misalignment == 0 ? start : start + (kReadAlignment - misalignment);
}

std::streambuf::int_type PieceWorker::PieceText::overflow(int_type c) {
  if (!overflowGoesOn_) return traits_type::eof();
  overflowed_ = true;
  setp(bytes_.get(), bytes_.get() + capacity_);
  return traits_type::not_eof(c);
}

const PieceShape& PieceWorker::scanShape(const Piece& piece) {
  shape_.scan(piece.bytes, piece.size, bounds_.get());
  return shape_;
}

void PieceWorker::convertAhead(const Piece& piece, std::size_t headSize, std::size_t warningRoom) {
  ahead_.headSize = headSize;
  text_.clear();
  textOut_.clear();
  // A timed document's paths are written as they close: none is open in
  // the document before the body.
  if (aheadPaths_) aheadPaths_->beginAhead(assumesOpenPath(piece));
  const Converted converted = convert(
      piece, headSize, piece.size, 0, TrackLogReader::UnfinishedRecord(), textOut_, ahead_.warnings,
      warningRoom,
      [&](KmlPathWriter& writer) {
        writer.leavePathNumbersOut(assumesOpenPath(piece) && !aheadPaths_, ahead_.marks);
      },
      aheadPaths_.get(), false);
  ahead_.text = text_.text();
  ahead_.fits = converted.written && !text_.overflowed() && !(aheadPaths_ && aheadPaths_->failed());
  ahead_.convertedWhole = converted.written && !ahead_.fits && !aheadPaths_;
  ahead_.pathCount = converted.pathCount;
  ahead_.lines = reader_.lines();
  ahead_.status = reader_.status();
  ahead_.errorLine = reader_.errorLine();
  ahead_.unfinished = reader_.unfinished();
}

bool PieceWorker::writeInTurn(const Piece& piece, WrittenSoFar& written) {
  PieceHandover& handover = written.handover;
  // A KMZ document's pieces go into the thread's deflater.
  std::ostream& out = deflation_ ? deflation_->text() : written.document;
  if (deflation_) deflation_->begin(piece.index);
  if (deferred_) deferred_->begin(piece.index, out, deflation_ == nullptr);
  if (deflation_ && deflation_->archiveFailed()) {
    written.result.status = ConversionStatus::WriteFailed;
    return false;
  }
  if (deferred_ && deferred_->failedBefore() != ConversionStatus::Complete) {
    written.result.status = deferred_->failedBefore();
    return false;
  }
  if (piece.readError) {
    // The records read whole before the failure are converted and warned
    // of, as in one go; the one it cut is left unfinished, as if the log
    // went on.
    if (convertInTurn(piece, 0, piece.size, false, out, written)) {
      written.result.status = ConversionStatus::ReadError;
    }
    return false;
  }
  // Step 5: the head.
  const bool bodyEmpty = ahead_.headSize == piece.size;
  if (ahead_.headSize > 0) {
    if (!convertInTurn(piece, 0, ahead_.headSize, bodyEmpty && piece.last, out, written)) {
      return false;
    }
    if (bodyEmpty) return true;
  }
  // Step 6: the body.
  BodyVerdict verdict = judgeBody(piece, ahead_, handover);
  // A timed body's guess is of the open path, whose points are not yet in
  // the document.
  if (written.timedPaths && verdict != BodyVerdict::BeganInsideRecord &&
      verdict != BodyVerdict::TextTooLong) {
    verdict = written.timedPaths->canTakeOver(*aheadPaths_) ? BodyVerdict::Accepted
                                                            : BodyVerdict::PathGuessWrong;
  }
  // A KMZ document's body whose text outgrew its room, but was converted
  // to its end on a right guess, is converted again after the turn.
  const bool convertAfterTurn = verdict == BodyVerdict::TextTooLong && deflation_ &&
                                ahead_.convertedWhole &&
                                (handover.pathCount > 0) == assumesOpenPath(piece);
  if (verdict != BodyVerdict::Accepted && !convertAfterTurn) {
    if (verdict == BodyVerdict::BeganInsideRecord) written.startsVary = true;
    return convertInTurn(piece, ahead_.headSize, piece.size, piece.last, out, written);
  }
  if (written.timedPaths) return writeTimedBody(piece, written);
  // A KMZ document's body is deflated after the turn; a write of it that
  // fails is found there.
  bool textWritten = true;
  if (convertAfterTurn) {
    convertAfterTurn_ = handover.pathCount;
    pieceAfterTurn_ = piece;
  } else if (deflation_) {
    firstNumberAfterTurn_ = handover.pathCount + 1;
  } else {
    textWritten = KmlPathWriter::writeNumbered(written.document, ahead_.text, ahead_.marks,
                                               handover.pathCount + 1);
  }
  const std::uint64_t linesBefore = handover.lines;
  handover.append(ahead_.lines, ahead_.pathCount, ahead_.unfinished);
  // The piece's warnings are shown before a failed write is, as in turn.
  written.passOn(ahead_.warnings, linesBefore);
  return goesOn(written.result, textWritten, ahead_.status, linesBefore + ahead_.errorLine);
}

// The accepted body of a timed document: the open path takes the body's
// first points, and is written before the body's text if the body closes
// it; then the path the body left open, if any, is the open one, and is
// written if the log ends with the piece. All of it goes into the deferred
// text, the points of the paths closed left in the spools.
bool PieceWorker::writeTimedBody(const Piece& piece, WrittenSoFar& written) {
  PieceHandover& handover = written.handover;
  TimedPaths& paths = *written.timedPaths;
  DeferredText& deferred = *deferred_;
  bool textWritten = writeTimed(deferred.text(), written, [&](KmlPathWriter& writer) {
    paths.takeOverHead(*aheadPaths_, writer, warnings_, &deferred);
  });
  textWritten = textWritten && deferred.keepBody(ahead_.text, ahead_.marks, handover.pathCount + 1);
  const std::uint64_t linesBefore = handover.lines;
  handover.append(ahead_.lines, ahead_.pathCount, ahead_.unfinished);
  written.passOn(ahead_.warnings, linesBefore);
  if (textWritten) {
    paths.takeOverTail(*aheadPaths_, linesBefore);
    if (piece.last && ahead_.status == TrackLogReader::Status::End) {
      textWritten = writeTimed(deferred.text(), written, [&](KmlPathWriter& writer) {
        paths.closePath(writer, warnings_, &deferred);
      });
    }
  }
  if (paths.failed()) {
    written.result.status = ConversionStatus::SpoolFailed;
    return false;
  }
  return goesOn(written.result, textWritten, ahead_.status, linesBefore + ahead_.errorLine);
}

// In turn: writes the paths of a timed document that `write` closes into
// `out`, the thread's deferred text, after the pieces before, and passes on
// their warnings. Returns false when a write failed.
template <typename Write>
bool PieceWorker::writeTimed(std::ostream& out, WrittenSoFar& written, Write write) {
  PieceHandover& handover = written.handover;
  warnings_.clear(written.warningRoom());
  KmlPathWriter writer(out, lineEnd_, writerBuffer_.get(), form_);
  writer.continueAfter(handover.pathCount, false);
  write(writer);
  writer.flush();
  handover.pathCount = writer.pathCount();
  written.passOn(warnings_, 0);
  return !writer.failed();
}

// After the turn: what a timed piece kept goes into the document or the
// deflater; for a KMZ document, what is left of the piece's text goes into
// the deflater, and the piece into the archive in its write turn.
void PieceWorker::afterTurn() {
  if (deferred_) deferred_->finish();
  if (!deflation_) return;
  if (convertAfterTurn_) {
    // Its counts and warnings are those of the body converted ahead.
    const std::uint64_t pathsBefore = *convertAfterTurn_;
    convert(
        pieceAfterTurn_, ahead_.headSize, pieceAfterTurn_.size, 0,
        TrackLogReader::UnfinishedRecord(), deflation_->text(), warnings_, 0,
        [&](KmlPathWriter& writer) { writer.continueAfter(pathsBefore); }, nullptr);
    convertAfterTurn_.reset();
  }
  if (firstNumberAfterTurn_ != 0) {
    KmlPathWriter::writeNumbered(deflation_->text(), ahead_.text, ahead_.marks,
                                 firstNumberAfterTurn_);
    firstNumberAfterTurn_ = 0;
  }
  deflation_->finish();
}

// Converts bytes `from` to `to` of the piece in its turn, straight into
// `out`, the document or the thread's deflater, after what the pieces before
// left; `last` when the log ends with them. Its counts are from the log's
// start. Returns false when the conversion is to stop.
bool PieceWorker::convertInTurn(const Piece& piece, std::size_t from, std::size_t to, bool last,
                                std::ostream& out, WrittenSoFar& written) {
  // A timed piece's text goes straight on from here, after what it kept.
  std::ostream* const target = deferred_ ? deferred_->goStraight() : &out;
  if (target == nullptr) return false;  // the conversion has stopped
  PieceHandover& handover = written.handover;
  const std::uint64_t pathsBefore = handover.pathCount;
  Piece part = piece;
  part.last = last;
  const Converted converted = convert(
      part, from, to, handover.lines, handover.unfinished, *target, warnings_,
      written.warningRoom(),
      [&](KmlPathWriter& writer) {
        // A timed document's paths are closed as soon as they are written.
        writer.continueAfter(pathsBefore, !written.timedPaths);
      },
      written.timedPaths.get());
  handover.takeOver(converted.pathCount, reader_);
  written.passOn(warnings_, 0);
  if (written.timedPaths && written.timedPaths->failed()) {
    written.result.status = ConversionStatus::SpoolFailed;
    return false;
  }
  return goesOn(written.result, converted.written, reader_.status(), reader_.errorLine());
}

// Converts bytes `from` to `to` of the piece into `out`, its lines
// following `linesBefore` and its first record beginning with `unfinished`,
// its warnings into `warnings`, by a writer that `begin` sets going on from
// the pieces before; the paths of a timed document by `timedPaths`. The
// writer is made here, on the stack, so that the compiler knows that no byte
// of text it stores changes the writer.
template <typename Begin>
PieceWorker::Converted PieceWorker::convert(const Piece& piece, std::size_t from, std::size_t to,
                                            std::uint64_t linesBefore,
                                            const TrackLogReader::UnfinishedRecord& unfinished,
                                            std::ostream& out, WarningList& warnings,
                                            std::size_t warningRoom, Begin begin,
                                            TimedPaths* timedPaths, bool inTurn) {
  reader_.restart(
      piece.bytes + from, to - from, linesBefore, unfinished,
      piece.last ? TrackLogReader::NextPiece::None : TrackLogReader::NextPiece::Follows);
  warnings.clear(warningRoom);
  KmlPathWriter writer(out, lineEnd_, writerBuffer_.get(), form_);
  begin(writer);
  if (timedPaths != nullptr) {
    // Ahead, the last path stays open for the turn to close.
    convertTimedRecords(reader_, writer, *timedPaths, warnings, piece.last && inTurn);
    timedPaths->flush();
  } else {
    convertRecords(reader_, writer, warnings);
  }
  writer.flush();
  return {!writer.failed(), writer.pathCount()};
}

}  // namespace orvatrace
