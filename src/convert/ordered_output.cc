#include "convert/ordered_output.h"

#include <algorithm>
#include <cstring>

namespace orvatrace {

OrderedWriter::OrderedWriter(PieceDestination& destination)
    : destination_(destination), keptBytes_(new char[kKeptPieces * kKeptSize]) {}

bool OrderedWriter::awaitTurn(std::size_t index) { return turns_.await(index); }

bool OrderedWriter::write(std::string_view bytes) {
  if (failure() != ConversionStatus::Complete) return false;
  if (bytes.empty() || destination_.write(bytes)) return true;
  fail(ConversionStatus::WriteFailed);
  return false;
}

void OrderedWriter::fail(ConversionStatus reason) {
  ConversionStatus none = ConversionStatus::Complete;
  failure_.compare_exchange_strong(none, reason, std::memory_order_relaxed);
}

void OrderedWriter::endPiece(std::size_t index, bool inTurn, Ending ending, bool whole,
                             std::string_view bytes, std::uint32_t crc, std::uint64_t textSize) {
  if (!inTurn && ending == Ending::KeepFew && whole && keep(index, bytes, crc, textSize)) return;
  if (!inTurn && !awaitTurn(index)) return;
  if (whole) {
    writePiece(bytes, crc, textSize);
  } else {
    fail(ConversionStatus::WriteFailed);
  }
  passTurn(index);
}

bool OrderedWriter::keep(std::size_t index, std::string_view bytes, std::uint32_t crc,
                         std::uint64_t textSize) {
  if (bytes.size() > kKeptSize) return false;
  const std::lock_guard<std::mutex> lock(keptMutex_);
  // In its write turn, the piece writes at once.
  if (turns_.reached(index)) return false;
  KeptPiece* const free =
      std::find_if(kept_.begin(), kept_.end(), [](const KeptPiece& kept) { return !kept.used; });
  if (free == kept_.end()) return false;
  const auto slot = static_cast<std::size_t>(free - kept_.begin());
  std::memcpy(keptBytes_.get() + slot * kKeptSize, bytes.data(), bytes.size());
  *free = {true, index, bytes.size(), crc, textSize};
  return true;
}

void OrderedWriter::writePiece(std::string_view bytes, std::uint32_t crc, std::uint64_t textSize) {
  if (write(bytes) && !destination_.endPiece(crc, textSize)) fail(ConversionStatus::WriteFailed);
}

// Passes piece `index`'s write turn, and writes each kept piece whose write
// turn comes then: its thread has gone on, and no other thread writes in
// its turn.
void OrderedWriter::passTurn(std::size_t index) {
  for (std::size_t next = index + 1;; ++next) {
    std::unique_lock<std::mutex> lock(keptMutex_);
    turns_.pass(AfterTurn::GoOn);
    KeptPiece* const kept = std::find_if(kept_.begin(), kept_.end(), [&](const KeptPiece& piece) {
      return piece.used && piece.index == next;
    });
    if (kept == kept_.end() || turns_.stopped()) return;
    const KeptPiece piece = *kept;
    const auto slot = static_cast<std::size_t>(kept - kept_.begin());
    lock.unlock();
    writePiece(std::string_view(keptBytes_.get() + slot * kKeptSize, piece.size), piece.crc,
               piece.textSize);
    lock.lock();
    kept->used = false;
  }
}

PlainEncoder::PlainEncoder(OrderedWriter& writer)
    : writer_(writer), buffer_(new char[kBufferSize]), text_(this) {}

void PlainEncoder::begin(std::size_t index) {
  index_ = index;
  inTurn_ = failed_ = false;
  setp(buffer_.get(), buffer_.get() + kBufferSize);
  text_.clear();
}

bool PlainEncoder::writeBuffered() {
  if (!inTurn_) {
    inTurn_ = writer_.awaitTurn(index_);
    failed_ = !inTurn_;
  }
  const std::string_view buffered(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  setp(buffer_.get(), buffer_.get() + kBufferSize);
  failed_ = failed_ || !writer_.write(buffered);
  return !failed_;
}

std::streamsize PlainEncoder::xsputn(const char* bytes, std::streamsize count) {
  const auto size = static_cast<std::size_t>(count);
  // Before the write turn, bytes wait in the buffer while they fit; in it,
  // they go straight on.
  if (!inTurn_ && !failed_ && static_cast<std::size_t>(epptr() - pptr()) >= size) {
    std::memcpy(pptr(), bytes, size);
    pbump(static_cast<int>(count));
    return count;
  }
  if (pptr() != pbase() || !inTurn_) {
    if (!writeBuffered()) return 0;
  }
  failed_ = !writer_.write(std::string_view(bytes, size));
  return failed_ ? 0 : count;
}

void PlainEncoder::end() {
  const std::string_view buffered(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  writer_.endPiece(index_, inTurn_, OrderedWriter::Ending::Wait, !failed_ && text_.good(),
                   buffered);
  inTurn_ = false;
}

DeflatingEncoder::DeflatingEncoder(OrderedWriter& writer)
    : writer_(writer),
      deflater_(DeflatedDocument::kLevel, DeflatedDocument::kPieceOutput),
      text_(&deflater_) {}

void DeflatingEncoder::begin(std::size_t index) {
  index_ = index;
  inTurn_ = false;
  deflater_.beginPiece(*this);
  text_.clear();
}

void DeflatingEncoder::end() {
  text_.flush();
  const bool whole = deflater_.endPiece(PieceDeflater::End::Flush) && text_.good();
  writer_.endPiece(index_, inTurn_, OrderedWriter::Ending::KeepFew, whole, deflater_.compressed(),
                   deflater_.crc(), deflater_.textSize());
  inTurn_ = false;
}

bool DeflatingEncoder::take(std::string_view bytes) {
  if (!inTurn_) inTurn_ = writer_.awaitTurn(index_);
  return inTurn_ && writer_.write(bytes);
}

}  // namespace orvatrace
