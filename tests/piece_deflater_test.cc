#include "zip/piece_deflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "deflated_text.h"

namespace orvatrace {
namespace {

constexpr int kLevel = 5;

// Keeps what a deflater spills; refuses it once `room` bytes are taken.
class SpillKept : public CompressedSink {
 public:
  explicit SpillKept(std::size_t room = std::string::npos) : room_(room) {}
  bool take(std::string_view bytes) override {
    if (bytes.size() > room_ - std::min(room_, kept.size())) return false;
    kept.append(bytes);
    return true;
  }
  std::string kept;

 private:
  std::size_t room_;
};

struct DeflatedPiece {
  std::string bytes;  // spilled, then the rest
  std::uint32_t crc;
  std::uint64_t textSize;
  std::uint64_t compressedSize;
};

// Deflates `text` as one piece, written through a stream in writes of
// `writeSize` bytes.
DeflatedPiece deflatePiece(PieceDeflater& deflater, std::string_view text, std::size_t writeSize,
                           PieceDeflater::End end) {
  SpillKept spill;
  deflater.beginPiece(spill);
  std::ostream out(&deflater);
  for (std::size_t at = 0; at < text.size(); at += writeSize) {
    const std::string_view part = text.substr(at, writeSize);
    if (part.size() == 1) {
      out.put(part[0]);
    } else {
      out.write(part.data(), static_cast<std::streamsize>(part.size()));
    }
  }
  EXPECT_TRUE(out.good());
  EXPECT_TRUE(deflater.endPiece(end));
  return {spill.kept + std::string(deflater.compressed()), deflater.crc(), deflater.textSize(),
          deflater.compressedSize()};
}

struct PiecesCase {
  const char* name;
  std::vector<std::size_t> pieceSizes;
  std::size_t writeSize;       // bytes per write to the deflater's stream
  std::size_t outputCapacity;  // small ones make pieces spill
  unsigned threads;
};

// Named by its name in test names and failures, not by its bytes.
void PrintTo(const PiecesCase& piecesCase, std::ostream* out) { *out << piecesCase.name; }

class PieceDeflaterPieces : public testing::TestWithParam<PiecesCase> {};

// Pieces deflated apart, on several threads, each by its thread's deflater,
// and laid end to end make one deflate stream of the whole text, whose
// CRC-32 their own combine into.
TEST_P(PieceDeflaterPieces, EndToEndAreTheWholeText) {
  const PiecesCase& c = GetParam();
  std::vector<std::string_view> pieces;
  std::size_t total = 0;
  for (std::size_t size : c.pieceSizes) total += size;
  const std::string text = kmlLikeText(total, 7);
  for (std::size_t at = 0, i = 0; i < c.pieceSizes.size(); at += c.pieceSizes[i++]) {
    pieces.push_back(std::string_view(text).substr(at, c.pieceSizes[i]));
  }

  std::vector<DeflatedPiece> deflated(pieces.size());
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < c.threads; ++t) {
    threads.emplace_back([&, t] {
      PieceDeflater deflater(kLevel, c.outputCapacity);
      for (std::size_t i = t; i < pieces.size(); i += c.threads) {
        const auto end =
            i + 1 == pieces.size() ? PieceDeflater::End::Final : PieceDeflater::End::Flush;
        deflated[i] = deflatePiece(deflater, pieces[i], c.writeSize, end);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::string stream;
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, Z_NULL, 0));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(deflated[i].textSize, pieces[i].size());
    EXPECT_EQ(deflated[i].compressedSize, deflated[i].bytes.size());
    EXPECT_EQ(deflated[i].crc, crcOf(pieces[i]));
    stream += deflated[i].bytes;
    crc = static_cast<std::uint32_t>(
        crc32_combine(crc, deflated[i].crc, static_cast<z_off_t>(deflated[i].textSize)));
  }
  const std::optional<std::string> inflated = inflateRaw(stream);
  ASSERT_TRUE(inflated.has_value());
  EXPECT_TRUE(*inflated == text);
  EXPECT_EQ(crc, crcOf(text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PieceDeflaterPieces,
    testing::Values(PiecesCase{"OnePiece", {100000}, 16384, 1 << 20, 1},
                    PiecesCase{"ManyPiecesOnFourThreads", std::vector<std::size_t>(40, 70000),
                               16384, 1 << 20, 4},
                    PiecesCase{"PiecesOfEverySize",
                               {1, 0, 5000, 16383, 16384, 16385, 0, 200000, 3},
                               16384,
                               1 << 20,
                               3},
                    PiecesCase{"ByteByByte", {3000, 2000}, 1, 1 << 20, 2},
                    PiecesCase{
                        "LargerWritesThanTheInputBuffer", {300000, 300000}, 100000, 1 << 20, 2},
                    // Every piece spills, many times over, and the text's random runs
                    // do not shrink at all.
                    PiecesCase{"SpilledOften", std::vector<std::size_t>(12, 90000), 16384, 64, 3},
                    PiecesCase{"EmptyLastPiece", {50000, 0}, 16384, 1 << 20, 2}),
    [](const testing::TestParamInfo<PiecesCase>& info) { return info.param.name; });

// No history is carried from one piece to the next: a deflater that has
// deflated other pieces makes the bytes that a new one makes.
TEST(PieceDeflater, PieceIsTheSameFromANewOrAUsedDeflater) {
  const std::string text = kmlLikeText(200000, 3);
  PieceDeflater used(kLevel, 1 << 20);
  deflatePiece(used, kmlLikeText(300000, 4), 16384, PieceDeflater::End::Final);
  deflatePiece(used, text.substr(0, 1000), 16384, PieceDeflater::End::Flush);
  PieceDeflater fresh(kLevel, 1 << 20);
  EXPECT_TRUE(deflatePiece(used, text, 16384, PieceDeflater::End::Flush).bytes ==
              deflatePiece(fresh, text, 16384, PieceDeflater::End::Flush).bytes);
}

// A piece whose spill is refused fails, and so does its stream.
TEST(PieceDeflater, RefusedSpillFailsThePiece) {
  PieceDeflater deflater(kLevel, 256);
  SpillKept spill(1000);
  deflater.beginPiece(spill);
  std::ostream out(&deflater);
  const std::string text = kmlLikeText(500000, 5);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  EXPECT_FALSE(out.good());
  EXPECT_FALSE(deflater.endPiece(PieceDeflater::End::Final));
  EXPECT_LE(spill.kept.size(), 1000u);

  // The next piece starts afresh.
  SpillKept another;
  deflater.beginPiece(another);
  out.clear();
  out << "after";
  EXPECT_TRUE(deflater.endPiece(PieceDeflater::End::Final));
  EXPECT_EQ(inflateRaw(another.kept + std::string(deflater.compressed())), "after");
}

TEST(PieceDeflater, LevelOutOfRangeIsRefused) {
  EXPECT_THROW(PieceDeflater(10, 1024), std::invalid_argument);
}

}  // namespace
}  // namespace orvatrace
