#ifndef ORVATRACE_CONVERT_ORDERED_OUTPUT_H_
#define ORVATRACE_CONVERT_ORDERED_OUTPUT_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string_view>

#include "convert/bulk_streambuf.h"
#include "convert/convert_log.h"
#include "convert/turns.h"
#include "zip/deflated_document.h"
#include "zip/piece_deflater.h"
#include "zip/zip_archive_writer.h"

// Where the bytes of the pieces go, in log order, after each piece's turn:
// one writer for every form of document. Each thread turns the text of its
// piece into the bytes its destination takes (a PieceEncoder: as they are
// for a KML document, deflated for a KMZ's archive), and hands them to the
// OrderedWriter in the piece's write turn, the pieces in log order once
// more, while the next pieces take their turns.
//
// A KMZ's piece whose bytes are few (a piece of a timed document that only
// adds points to a path still open makes a few bytes, or none) is kept,
// copied, for its write turn, which the thread that passes the write turn
// before it takes for it: its thread goes on with the next piece at once,
// instead of waiting behind a piece before it that is still being deflated.
// A KML document's pieces are written as fast as the document takes them:
// their threads wait, so that no more paths closed in turns hold their
// spools meanwhile.
//
// A piece whose bytes outgrow its encoder's buffer takes its write turn
// early and writes them as they come. When that happens in its turn, the
// thread waits for its write turn while it holds its turn, which cannot
// deadlock: every piece before it has passed its turn, and needs only the
// write turns of the pieces before it.
//
// A write that fails does so in a write turn, after pieces that follow may
// have passed their turns: it is kept (failure()), the next turn stops the
// conversion on it, and the conversion's result tells it. Every piece that
// has begun its turn takes its write turn, whatever its turn ended in, so
// that no piece after it waits in vain; a failure (an exception) on any
// thread stops the write turns (stop).
//
// Locks: the lock of the kept pieces is taken before the write turns' lock,
// which is innermost; a thread may wait for its write turn while it is in
// its turn, never the other way round.

namespace orvatrace {

// The document's stream, or a KMZ's archive: what the pieces' bytes go to,
// in order. Used in write turns only.
class PieceDestination {
 public:
  // The next bytes of the piece whose write turn it is.
  virtual bool write(std::string_view bytes) = 0;
  // That piece's bytes are all written; `crc` and `textSize` are those of
  // its text, which an archive's entry counts.
  virtual bool endPiece(std::uint32_t crc, std::uint64_t textSize) = 0;

 protected:
  ~PieceDestination() = default;
};

// The document's stream, borrowed.
class DocumentDestination final : public PieceDestination {
 public:
  explicit DocumentDestination(std::ostream& document) : document_(document) {}
  bool write(std::string_view bytes) override {
    return static_cast<bool>(
        document_.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
  }
  bool endPiece(std::uint32_t, std::uint64_t) override { return true; }

 private:
  std::ostream& document_;
};

// A KMZ document's archive, borrowed: the pieces' deflated bytes.
class ArchiveDestination final : public PieceDestination {
 public:
  explicit ArchiveDestination(ZipArchiveWriter& archive) : archive_(archive) {}
  bool write(std::string_view bytes) override { return archive_.take(bytes); }
  bool endPiece(std::uint32_t crc, std::uint64_t textSize) override {
    return archive_.countPiece(crc, textSize);
  }

 private:
  ZipArchiveWriter& archive_;
};

// What the threads share of the pieces' bytes: the write turns, the pieces
// kept for theirs, and the first failure.
class OrderedWriter {
 public:
  // The most bytes of a piece that are kept for its write turn.
  static constexpr std::size_t kKeptSize = std::size_t{1} << 12;

  explicit OrderedWriter(PieceDestination& destination);

  // Waits for piece `index`'s write turn; false, at once, once stopped.
  bool awaitTurn(std::size_t index);
  // In the write turn: the piece's next bytes. False once a write failed.
  bool write(std::string_view bytes);
  // How a piece's thread that has not taken its write turn ends it.
  enum class Ending {
    Wait,     // it waits for the write turn
    KeepFew,  // a piece of few bytes is kept for its write turn
  };
  // Ends piece `index` with its last `bytes` and its text's `crc` and
  // `textSize`, or, unless `whole`, as a piece that failed. Unless `inTurn`
  // (the thread took the write turn already) and the piece is kept as
  // `ending` allows, returning at once, it waits for the write turn,
  // writes, and passes it on, writing the kept pieces that follow. Returns
  // at once once stopped.
  void endPiece(std::size_t index, bool inTurn, Ending ending, bool whole, std::string_view bytes,
                std::uint32_t crc = 0, std::uint64_t textSize = 0);

  // Keeps the first failure after a turn: WriteFailed, or SpoolFailed when
  // a spool could not be read back.
  void fail(ConversionStatus reason);
  // The first failure kept, or Complete; read at any time.
  ConversionStatus failure() const { return failure_.load(std::memory_order_relaxed); }
  // Stops every write turn after a failure (an exception) on any thread.
  void stop() { turns_.fail(nullptr); }

 private:
  // A piece that ended with few bytes before its write turn came.
  struct KeptPiece {
    bool used = false;
    std::size_t index = 0;
    std::size_t size = 0;
    std::uint32_t crc = 0;
    std::uint64_t textSize = 0;
  };
  static constexpr std::size_t kKeptPieces = 16;

  bool keep(std::size_t index, std::string_view bytes, std::uint32_t crc, std::uint64_t textSize);
  void writePiece(std::string_view bytes, std::uint32_t crc, std::uint64_t textSize);
  void passTurn(std::size_t index);

  // Written in write turns only, by the thread that holds the turn.
  PieceDestination& destination_;
  // Awaited by each piece's thread after its turn (or early, in it), and
  // passed by the thread that wrote in the turn.
  Turns turns_;
  // The kept pieces, each in kKeptSize of keptBytes_; under keptMutex_,
  // which the thread that passes a write turn holds while it passes, so
  // that a piece is kept only while its write turn has not come.
  std::mutex keptMutex_;
  std::array<KeptPiece, kKeptPieces> kept_;
  std::unique_ptr<char[]> keptBytes_;
  // Set by any thread whose write or read failed; read by any, at any time.
  std::atomic<ConversionStatus> failure_ = ConversionStatus::Complete;
};

// One thread's encoding of its pieces' text into the bytes that the
// OrderedWriter takes, made before the thread takes a piece. Used by its
// thread only: begin() at the start of a piece's turn, text() for its text,
// in order, then end() once, after the turn, whatever it ended in.
class PieceEncoder {
 public:
  virtual ~PieceEncoder() = default;
  virtual void begin(std::size_t index) = 0;
  // Fails once a write of the destination has failed or the write turns
  // have stopped.
  virtual std::ostream& text() = 0;
  // Takes the piece's write turn now, where the bytes need one, so that
  // what follows goes out as it is written.
  virtual void takeTurn() = 0;
  virtual void end() = 0;
};

// The text as it is, for a KML document. A piece's text waits in a buffer
// until its write turn; what outgrows the buffer goes out in the write turn,
// which the thread takes early for it.
class PlainEncoder final : public PieceEncoder, private BulkStreambuf {
 public:
  explicit PlainEncoder(OrderedWriter& writer);

  void begin(std::size_t index) override;
  std::ostream& text() override { return text_; }
  void takeTurn() override { writeBuffered(); }
  void end() override;

 private:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 14;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  // Takes the write turn, if the piece does not hold it, and writes what
  // waits in the buffer.
  bool writeBuffered();

  OrderedWriter& writer_;
  std::unique_ptr<char[]> buffer_;
  std::ostream text_;  // over this
  std::size_t index_ = 0;
  bool inTurn_ = false;
  bool failed_ = false;
};

// The text deflated, for a KMZ document: each piece ends on a byte
// boundary (PieceDeflater::End::Flush), so that the pieces laid end to end
// are one deflate stream. Deflating a piece's text costs several times what
// converting it does, which is why it happens after the turn. Compressed
// bytes that fill the deflater's buffer go out in the write turn, which the
// thread takes early for them.
class DeflatingEncoder final : public PieceEncoder, private CompressedSink {
 public:
  // Makes the deflater's state and buffers; throws std::bad_alloc when there
  // is no room for them.
  explicit DeflatingEncoder(OrderedWriter& writer);

  void begin(std::size_t index) override;
  std::ostream& text() override { return text_; }
  // The deflater takes its text at any time.
  void takeTurn() override {}
  void end() override;

 private:
  bool take(std::string_view bytes) override;

  OrderedWriter& writer_;
  PieceDeflater deflater_;
  std::ostream text_;  // over deflater_
  std::size_t index_ = 0;
  bool inTurn_ = false;
};

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_ORDERED_OUTPUT_H_
