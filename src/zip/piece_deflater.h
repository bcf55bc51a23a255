#ifndef ORVATRACE_ZIP_PIECE_DEFLATER_H_
#define ORVATRACE_ZIP_PIECE_DEFLATER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>
#include <string_view>

namespace orvatrace {

// Where a deflater's compressed bytes go when its buffer is full.
class CompressedSink {
 public:
  virtual ~CompressedSink() = default;
  // Takes the next compressed bytes of the piece being deflated, in order.
  // Returns false when they cannot be written; the piece then fails.
  virtual bool take(std::string_view bytes) = 0;
};

// Deflates text a piece at a time into one raw deflate stream that pieces
// deflated apart, by other deflaters on other threads, continue: each piece
// begins with no history and ends on a byte boundary with a full flush, the
// last one of the stream with the final block. The compressed pieces laid
// end to end in order are then one deflate stream, as pigz makes them; each
// piece's CRC-32 and lengths combine into those of the whole text.
//
// The text of a piece is written through the streambuf interface (an
// std::ostream over the deflater). Its compressed bytes gather in a buffer
// of fixed size; when that is full they go to the piece's CompressedSink,
// and the rest gather again. Everything is allocated by the constructor, so
// deflating needs no memory. Used by one thread at a time.
class PieceDeflater : public std::streambuf {
 public:
  // zlib's levels, from 1 (fastest) to 9 (smallest).
  // `outputCapacity`: bytes of compressed output kept before they spill.
  // Throws std::bad_alloc when there is no room for zlib's state.
  PieceDeflater(int level, std::size_t outputCapacity);
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;
  ~PieceDeflater() override;

  // Starts a piece: the text written after this call is its text. Its
  // compressed bytes beyond the buffer go to `spill`, borrowed until the
  // piece ends.
  void beginPiece(CompressedSink& spill);
  // How a piece ends: on a byte boundary, for more pieces to follow, or
  // with the final block of the stream.
  enum class End { Flush, Final };
  // Deflates the rest of the piece's text and ends it. Returns false when
  // a spill failed, as every write after it then does.
  bool endPiece(End end);

  // The compressed bytes of the piece that did not spill; valid until the
  // next beginPiece.
  std::string_view compressed() const;
  // Of the text of the piece so far (all of it once it has ended).
  std::uint32_t crc() const { return crc_; }
  std::uint64_t textSize() const { return textSize_; }
  // The piece's compressed bytes so far, those spilled among them.
  std::uint64_t compressedSize() const;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int sync() override;

 private:
  struct Stream;
  // Deflates `size` bytes with zlib's `flush`; false once a spill failed.
  bool deflateBytes(const char* bytes, std::size_t size, int flush);
  // Deflates what waits in the input buffer.
  bool deflateInput();

  std::unique_ptr<Stream> stream_;
  std::unique_ptr<char[]> input_;  // text gathered before it is deflated
  std::unique_ptr<unsigned char[]> output_;
  std::size_t outputCapacity_;
  CompressedSink* spill_ = nullptr;
  std::uint64_t spilled_ = 0;
  std::uint32_t crc_ = 0;
  std::uint64_t textSize_ = 0;
  bool failed_ = false;
};

}  // namespace orvatrace

#endif  // ORVATRACE_ZIP_PIECE_DEFLATER_H_
