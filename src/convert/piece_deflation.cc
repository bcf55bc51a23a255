/*
 * Lets threads end their pieces in any order while the compressed bytes reach the archive in index
 * order. A piece goes through begin, writes to its text and then finish; bytes that must leave the
 * deflater early come back through take. writeTurn_ decides which piece may write to the archive;
 * mutex_ guards it and the kept slots, but is not held during archive writes.
 */
#include "convert/piece_deflation.h"

#include <algorithm>
#include <cstring>

namespace orvatrace {

DeflatedPieces::DeflatedPieces(DeflatedDocument& document)
    : archive_(document.archive()), keptBytes_(new char[kKeptPieces * kKeptSize]) {}

void DeflatedPieces::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  passed_.notify_all();
}

bool DeflatedPieces::awaitWriteTurn(std::size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  passed_.wait(lock, [&] { return stopped_ || writeTurn_ == index; });
  return !stopped_;
}

// If pieces 5 and 6 are kept when piece 4 passes, this thread writes both and leaves writeTurn_ at
// 7 before it wakes the waiters.
void DeflatedPieces::passWriteTurn() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++writeTurn_;
    Kept* const next = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& kept) {
      return kept.used && kept.index == writeTurn_;
    });
    if (next == kept_.end() || stopped_) break;
    // Its thread has gone on; no other writes in this turn.
    lock.unlock();
    const std::size_t slot = static_cast<std::size_t>(next - kept_.begin());
    append(std::string_view(keptBytes_.get() + slot * kKeptSize, next->size), next->crc,
           next->textSize);
    lock.lock();
    // The slot stays marked used through the unlocked append, so that keep cannot overwrite its
    // bytes while they are read.
    next->used = false;
  }
  lock.unlock();
  passed_.notify_all();
}

bool DeflatedPieces::keep(std::size_t index, const PieceDeflater& deflater) {
  const std::string_view compressed = deflater.compressed();
  if (compressed.size() > kKeptSize || compressed.size() != deflater.compressedSize()) {
    return false;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  // Checked under the lock that advances the turn: once the turn is this piece's, no passing
  // thread would look for it in the slots.
  if (stopped_ || writeTurn_ == index) return false;
  Kept* const free =
      std::find_if(kept_.begin(), kept_.end(), [](const Kept& kept) { return !kept.used; });
  if (free == kept_.end()) return false;
  const std::size_t slot = static_cast<std::size_t>(free - kept_.begin());
  std::memcpy(keptBytes_.get() + slot * kKeptSize, compressed.data(), compressed.size());
  *free = {true, index, compressed.size(), deflater.crc(), deflater.textSize()};
  return true;
}

void DeflatedPieces::append(std::string_view compressed, std::uint32_t crc,
                            std::uint64_t textSize) {
  if (!archive_.appendPiece(compressed, crc, textSize)) {
    failed_.store(true, std::memory_order_relaxed);
  }
}

PieceDeflation::PieceDeflation(DeflatedPieces& pieces)
    : pieces_(pieces),
      deflater_(DeflatedDocument::kLevel, DeflatedDocument::kPieceOutput),
      text_(&deflater_) {}

void PieceDeflation::begin(std::size_t index) {
  index_ = index;
  inWriteTurn_ = false;
  deflater_.beginPiece(*this);
  // An error state left by the last piece would block this one's writes.
  text_.clear();
}

void PieceDeflation::finish() {
  text_.flush();
  const bool ended = deflater_.endPiece(PieceDeflater::End::Flush) && text_.good();
  if (!inWriteTurn_ && ended && pieces_.keep(index_, deflater_)) return;
  if (!inWriteTurn_ && !awaitWriteTurn()) return;
  if (ended) {
    pieces_.append(deflater_.compressed(), deflater_.crc(), deflater_.textSize());
  } else {
    pieces_.failed_.store(true, std::memory_order_relaxed);
  }
  inWriteTurn_ = false;
  pieces_.passWriteTurn();
}

// A turn taken here is held until finish, so later calls for the piece write without waiting.
bool PieceDeflation::take(std::string_view bytes) {
  if (!inWriteTurn_ && !awaitWriteTurn()) return false;
  return pieces_.archive_.take(bytes);
}

bool PieceDeflation::awaitWriteTurn() {
  inWriteTurn_ = pieces_.awaitWriteTurn(index_);
  return inWriteTurn_;
}

}  // namespace orvatrace
