#include "convert/ordered_output.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "deflated_text.h"
#include "failing_streams.h"

namespace orvatrace {
namespace {

std::string pieceText(std::size_t index) {
  // Every fifth piece outgrows what is kept for a write turn, but not what
  // an encoder holds before its write turn, which is taken in log order.
  const std::size_t size = index % 5 == 4 ? OrderedWriter::kKeptSize * 2 : 8;
  return "<piece " + std::to_string(index) + ">" + std::string(size, 'a' + index % 26) + "</>\n";
}

// Ends every piece but the first on a thread of its own, the last first,
// then the first: the pieces ended before those ahead of them are kept for
// their write turns as far as there is room, the others wait.
void endOutOfOrder(std::vector<std::unique_ptr<PieceEncoder>>& encoders) {
  std::vector<std::thread> threads;
  for (std::size_t i = encoders.size() - 1; i > 0; --i) {
    threads.emplace_back([&, i] { encoders[i]->end(); });
  }
  std::this_thread::yield();
  encoders[0]->end();
  for (std::thread& thread : threads) thread.join();
}

template <typename Encoder>
std::vector<std::unique_ptr<PieceEncoder>> beginPieces(OrderedWriter& writer, std::size_t count) {
  std::vector<std::unique_ptr<PieceEncoder>> encoders;
  for (std::size_t i = 0; i < count; ++i) {
    encoders.push_back(std::make_unique<Encoder>(writer));
    encoders.back()->begin(i);
    encoders.back()->text() << pieceText(i);
  }
  return encoders;
}

constexpr std::size_t kPieces = 40;

std::string expectedText(const std::string& head, const std::string& end) {
  std::string expected = head;
  for (std::size_t i = 0; i < kPieces; ++i) expected += pieceText(i);
  return expected + end;
}

// Every piece goes to the document in order, whichever thread ends first,
// as it is or deflated into a KMZ's archive.
TEST(OrderedWriterTest, WritesThePiecesInTheirTurnsWhicheverEndsFirst) {
  std::ostringstream document;
  {
    DocumentDestination destination(document);
    OrderedWriter writer(destination);
    auto encoders = beginPieces<PlainEncoder>(writer, kPieces);
    endOutOfOrder(encoders);
    EXPECT_EQ(writer.failure(), ConversionStatus::Complete);
  }
  EXPECT_EQ(document.str(), expectedText("", ""));

  std::ostringstream archive;
  {
    DeflatedDocument kmz(archive, "doc.kml");
    kmz.text() << "<head/>\n";
    ASSERT_TRUE(kmz.endPiece());
    ArchiveDestination destination(kmz.archive());
    OrderedWriter writer(destination);
    auto encoders = beginPieces<DeflatingEncoder>(writer, kPieces);
    endOutOfOrder(encoders);
    EXPECT_EQ(writer.failure(), ConversionStatus::Complete);
    kmz.text() << "<end/>\n";
    ASSERT_TRUE(kmz.finish());
  }
  const EntryText entry = entryText(archive.str());
  EXPECT_TRUE(entry.whole);
  EXPECT_EQ(entry.text, expectedText("<head/>\n", "<end/>\n"));
}

// A write that fails is kept as the first failure; the pieces after it
// still take their write turns, write nothing more, and none waits in vain.
TEST(OrderedWriterTest, KeepsTheFirstFailedWriteAndWritesNothingAfterIt) {
  for (std::size_t room : {std::size_t{0}, std::size_t{100}, std::size_t{30000}}) {
    SCOPED_TRACE(std::to_string(room) + " bytes of room");
    FullDisk disk(room);
    std::ostream document(&disk);
    DocumentDestination destination(document);
    OrderedWriter writer(destination);
    auto encoders = beginPieces<PlainEncoder>(writer, kPieces);
    endOutOfOrder(encoders);
    EXPECT_EQ(writer.failure(), ConversionStatus::WriteFailed);
    EXPECT_EQ(disk.written(), expectedText("", "").substr(0, disk.written().size()));
  }
}

}  // namespace
}  // namespace orvatrace
