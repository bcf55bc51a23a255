#ifndef ORVATRACE_CONVERT_PIECE_OUTPUT_H_
#define ORVATRACE_CONVERT_PIECE_OUTPUT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string_view>

#include "convert/bulk_streambuf.h"
#include "convert/convert_log.h"
#include "convert/ordered_output.h"
#include "convert/path_spools.h"

namespace orvatrace {

// A body whose text is made again when the piece's output is written
// (PieceOutput::addLateBody): the worker converts it once more.
class LateBody {
 public:
  // Writes the body's text to `out`, its path numbers from `firstNumber`
  // on; false when a write failed.
  virtual bool writeTo(std::ostream& out, std::uint64_t firstNumber) = 0;

 protected:
  ~LateBody() = default;
};

// The one way from a piece to the document: what its turn settles, in
// order, as a list of segments, turned into bytes by the piece's own thread
// after the turn and handed to its PieceEncoder, and through it to the
// OrderedWriter. A segment is text written in the turn (the opening and
// closing lines of paths, and whatever text() is given), a body converted
// ahead (its text, path numbers left as the sink's marks, and the first of
// them), a body made again after the turn (LateBody), or the points of a
// path closed in the turn, where they wait in a spool (PathSpools).
//
// Segments wait only as long as there is room for them: text in a buffer
// of fixed size, a few bodies and spooled paths. When the room runs out, or
// a part of the piece is converted in its turn (straight()), what waits is
// written at once, in order, in the turn, and then waits anew; but a timed
// piece's bodies and paths closed in the rest of the turn are written at
// once (makeRoom). Writing in the turn may wait for the piece's write turn:
// see ordered_output.h.
//
// Used by one thread, the worker's: begin() at the start of its piece's
// turn, the rest in the turn, end() after it, whatever it ended in.
template <typename Sink>
class PieceOutput final : private BulkStreambuf, public SpooledPointsKeeper {
 public:
  // `spools`, if the document is timed, holds the points of paths closed in
  // turns; all three are borrowed.
  PieceOutput(PieceEncoder& encoder, OrderedWriter& writer, PathSpools* spools)
      : encoder_(encoder),
        writer_(writer),
        spools_(spools),
        bytes_(new char[kTextCapacity]),
        text_(this) {
    setp(bytes_.get(), bytes_.get() + kTextCapacity);
  }
  PieceOutput(const PieceOutput&) = delete;
  PieceOutput& operator=(const PieceOutput&) = delete;

  // At the start of piece `index`'s turn.
  void begin(std::size_t index) {
    encoder_.begin(index);
    segmentCount_ = 0;
    wroteInTurn_ = false;
    setp(bytes_.get(), bytes_.get() + kTextCapacity);
    text_.clear();
  }
  // Text written in the turn, in order with the segments added.
  std::ostream& text() { return text_; }
  // Writes what waits, and returns the stream that the rest of the turn's
  // text may go straight into: for a part of the piece converted in turn.
  // A timed piece takes its write turn for it first, as it writes the rest
  // of its turn at once (makeRoom).
  std::ostream& straight() {
    writeInTurn();
    if (spools_ != nullptr) encoder_.takeTurn();
    return encoder_.text();
  }

  // The body's text converted ahead, `marks` replaced by path numbers from
  // `firstNumber` on; `text` and `marks` must stay valid until end().
  // Returns false when a write failed.
  bool addBody(std::string_view text, const typename Sink::MarkOffsets& marks,
               std::uint64_t firstNumber) {
    if (!makeRoom()) return writeBody(encoder_.text(), text, marks, firstNumber);
    add({.kind = Kind::Body, .body = text, .marks = &marks, .firstNumber = firstNumber});
    return true;
  }
  // A body made again when the output is written, its path numbers from
  // `firstNumber` on; `body` must stay until end(). Returns false when a
  // write failed.
  bool addLateBody(LateBody& body, std::uint64_t firstNumber) {
    if (!makeRoom()) return body.writeTo(encoder_.text(), firstNumber);
    add({.kind = Kind::LateBody, .firstNumber = firstNumber, .late = &body});
    return true;
  }
  // Keeps the points of a closed path, in spool `spool`, to be copied after
  // what text() was given so far. Returns false when they cannot wait, and
  // are to be copied into text() now: with one spool, the next path's
  // points would have nowhere to go.
  bool keepPoints(std::size_t spool, const SpooledPoints& points) override {
    if (spools_ == nullptr || spools_->size() < 2 || !makeRoom()) return false;
    add({.kind = Kind::Points, .spool = spool, .points = points});
    return true;
  }

  // After the turn: writes what waits and ends the piece in the encoder.
  void end() {
    writeWaiting();
    encoder_.end();
  }

 private:
  // The text a turn writes besides the bodies and the spooled points: the
  // opening and closing lines of a few paths, unless their labels are long.
  static constexpr std::size_t kTextCapacity = std::size_t{1} << 16;

  enum class Kind { Body, LateBody, Points };
  // Each kind uses its own fields: a body its text, marks and first
  // number, a late body that number and itself, points their spool.
  struct Segment {
    std::size_t textEnd = 0;  // of the text written before it
    Kind kind = Kind::Body;
    std::string_view body{};
    const typename Sink::MarkOffsets* marks = nullptr;
    std::uint64_t firstNumber = 0;
    LateBody* late = nullptr;
    std::size_t spool = 0;
    SpooledPoints points{};
  };

  // Adds `segment` after the text written so far; makeRoom() has made room.
  void add(Segment segment) {
    segment.textEnd = textEnd();
    segments_[segmentCount_++] = segment;
  }

  std::size_t textEnd() const { return static_cast<std::size_t>(pptr() - pbase()); }
  // Whether a segment can wait; when none can, what waits is written. Once
  // a timed piece has written in its turn, nothing more waits: the piece
  // writes in its turn anyway, and the turns after it do not run ahead of
  // it to hold more spools' memory with the paths they close.
  bool makeRoom() {
    if (segmentCount_ < segments_.size() && !(wroteInTurn_ && spools_ != nullptr)) return true;
    writeInTurn();
    return false;
  }
  void writeInTurn() {
    writeWaiting();
    wroteInTurn_ = true;
  }
  static bool writeBody(std::ostream& out, std::string_view text,
                        const typename Sink::MarkOffsets& marks, std::uint64_t firstNumber) {
    return Sink::writeNumbered(out, text, marks, firstNumber);
  }

  // Writes the waiting text and segments into the encoder, in order, frees
  // the spools they held, and waits anew.
  void writeWaiting() {
    std::ostream& out = encoder_.text();
    const auto put = [&](std::string_view bytes) {
      return static_cast<bool>(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
    };
    bool written = true;
    bool read = true;
    std::size_t textAt = 0;
    for (std::size_t i = 0; i < segmentCount_ && written && read; ++i) {
      const Segment& segment = segments_[i];
      written = put(std::string_view(bytes_.get() + textAt, segment.textEnd - textAt));
      textAt = segment.textEnd;
      if (!written) break;
      switch (segment.kind) {
        case Kind::Body:
          written = writeBody(out, segment.body, *segment.marks, segment.firstNumber);
          break;
        case Kind::LateBody:
          written = segment.late->writeTo(out, segment.firstNumber);
          break;
        case Kind::Points:
          // A failed write stops the copy as a failed read does; which it
          // was is told by the stream's state.
          read = copySpooledPoints<typename Sink::TrackAsLine>((*spools_)[segment.spool],
                                                               segment.points, copyBuffer_, put);
          written = out.good();
          break;
      }
    }
    if (written && read) written = put(std::string_view(bytes_.get() + textAt, textEnd() - textAt));
    if (!read) writer_.fail(ConversionStatus::SpoolFailed);
    for (std::size_t i = 0; i < segmentCount_; ++i) {
      if (segments_[i].kind == Kind::Points) spools_->release(segments_[i].spool);
    }
    segmentCount_ = 0;
    setp(bytes_.get(), bytes_.get() + kTextCapacity);
  }

  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    const auto size = static_cast<std::size_t>(count);
    if (static_cast<std::size_t>(epptr() - pptr()) < size) {
      writeInTurn();
      if (size >= kTextCapacity) return encoder_.text().write(bytes, count) ? count : 0;
    }
    std::memcpy(pptr(), bytes, size);
    pbump(static_cast<int>(count));
    return count;
  }
  int sync() override { return 0; }

  PieceEncoder& encoder_;
  OrderedWriter& writer_;
  PathSpools* spools_;
  std::unique_ptr<char[]> bytes_;
  std::ostream text_;  // over this
  SpoolCopyBuffer copyBuffer_;
  std::array<Segment, 8> segments_{};
  std::size_t segmentCount_ = 0;
  bool wroteInTurn_ = false;  // what waited was written in this turn
};

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_PIECE_OUTPUT_H_
