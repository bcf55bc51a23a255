#include "convert/piece_deflation.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "deflated_text.h"

namespace orvatrace {
namespace {

std::string pieceText(std::size_t index) { return "<piece " + std::to_string(index) + "/>\n"; }

// Pieces that end before the pieces ahead of them are kept for their write
// turns, their threads going on, as far as there is room to keep them; the
// pieces after that wait for their turns. Every piece goes into the archive
// in order, whichever thread ends first.
TEST(PieceDeflationTest, PiecesEndedEarlyGoIntoTheArchiveInTheirTurns) {
  constexpr std::size_t kPieces = 40;
  std::ostringstream archive;
  {
    DeflatedDocument document(archive, "doc.kml");
    document.text() << "<head/>\n";
    ASSERT_TRUE(document.endPiece());
    DeflatedPieces pieces(document);
    std::vector<std::unique_ptr<PieceDeflation>> deflations;
    for (std::size_t i = 0; i < kPieces; ++i) {
      deflations.push_back(std::make_unique<PieceDeflation>(pieces));
      deflations.back()->begin(i);
      deflations.back()->text() << pieceText(i);
    }
    // Every piece but the first ends on a thread of its own, the last first.
    std::vector<std::thread> threads;
    for (std::size_t i = kPieces - 1; i > 0; --i) {
      threads.emplace_back([&, i] { deflations[i]->finish(); });
    }
    std::this_thread::yield();
    deflations[0]->finish();
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(pieces.failed());
    document.text() << "<end/>\n";
    ASSERT_TRUE(document.finish());
  }
  std::string expected = "<head/>\n";
  for (std::size_t i = 0; i < kPieces; ++i) expected += pieceText(i);
  expected += "<end/>\n";
  const EntryText entry = entryText(archive.str());
  EXPECT_TRUE(entry.whole);
  EXPECT_EQ(entry.text, expected);
}

}  // namespace
}  // namespace orvatrace
