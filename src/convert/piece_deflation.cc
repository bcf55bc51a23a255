#include "convert/piece_deflation.h"

namespace orvatrace {

PieceDeflation::PieceDeflation(DeflatedPieces& pieces)
    : pieces_(pieces),
      deflater_(DeflatedDocument::kLevel, DeflatedDocument::kPieceOutput),
      text_(&deflater_) {}

void PieceDeflation::begin(std::size_t index) {
  index_ = index;
  inWriteTurn_ = false;
  deflater_.beginPiece(*this);
  text_.clear();
}

void PieceDeflation::finish() {
  text_.flush();
  const bool ended = deflater_.endPiece(PieceDeflater::End::Flush) && text_.good();
  if (!inWriteTurn_ && !awaitWriteTurn()) return;
  if (!ended || !pieces_.archive_.appendPiece(deflater_)) {
    pieces_.failed_.store(true, std::memory_order_relaxed);
  }
  inWriteTurn_ = false;
  pieces_.writeTurns_.pass(AfterTurn::GoOn);
}

bool PieceDeflation::take(std::string_view bytes) {
  if (!inWriteTurn_ && !awaitWriteTurn()) return false;
  return pieces_.archive_.take(bytes);
}

bool PieceDeflation::awaitWriteTurn() {
  inWriteTurn_ = pieces_.writeTurns_.await(index_);
  return inWriteTurn_;
}

}  // namespace orvatrace
