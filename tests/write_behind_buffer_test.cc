#include "frontend/write_behind_buffer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

#include "failing_streams.h"

namespace orvatrace {
namespace {

constexpr std::size_t kBuffer = WriteBehindBuffer::kBufferSize;

// Writes a text of `size` bytes that numbers its pieces, in pieces of
// lengths that cross the buffer boundaries at every kind of offset.
std::string writePieces(std::ostream& out, std::size_t size) {
  std::string written;
  const std::size_t lengths[] = {1, 7, 1000, kBuffer - 3, 2 * kBuffer + 5, 64};
  for (std::size_t i = 0; written.size() < size; ++i) {
    std::string piece = std::to_string(i) + ":";
    piece.resize(std::min(lengths[i % std::size(lengths)], size - written.size()), '.');
    if (piece.size() == 1) {
      out.put(piece[0]);
    } else {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
    written += piece;
  }
  return written;
}

TEST(WriteBehindBufferTest, PassesEveryByteOnInTurn) {
  for (std::size_t size : {std::size_t{0}, std::size_t{5}, kBuffer, 7 * kBuffer + 123}) {
    SCOPED_TRACE(size);
    std::stringbuf sink;
    WriteBehindBuffer buffer(sink);
    std::ostream out(&buffer);
    const std::string written = writePieces(out, size);
    // A flush returns once the sink holds everything written.
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(sink.str(), written);
  }
}

TEST(WriteBehindBufferTest, HandsWhatIsLeftToTheSinkWhenDestroyed) {
  std::stringbuf sink;
  std::string written;
  {
    WriteBehindBuffer buffer(sink);
    std::ostream out(&buffer);
    written = writePieces(out, 3 * kBuffer + 10);
  }
  EXPECT_EQ(sink.str(), written);
}

TEST(WriteBehindBufferTest, FailsOnceTheSinkHasFailed) {
  for (std::size_t room : {std::size_t{0}, std::size_t{10}, kBuffer + 10}) {
    SCOPED_TRACE(room);
    FullDisk disk(room);
    WriteBehindBuffer buffer(disk);
    std::ostream out(&buffer);
    writePieces(out, 4 * kBuffer);
    // The failure shows at a later hand-over, and no later than the flush.
    EXPECT_TRUE(out.bad());
    EXPECT_FALSE(out.flush());
    out.clear();
    EXPECT_FALSE(out.write("x", 1));
    EXPECT_FALSE(out.flush());
  }
}

TEST(WriteBehindBufferTest, FailsWhenTheSinkCannotSync) {
  class UnsyncableSink : public std::stringbuf {
   protected:
    int sync() override { return -1; }
  };
  UnsyncableSink sink;
  WriteBehindBuffer buffer(sink);
  std::ostream out(&buffer);
  out << "text";
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(sink.str(), "text");
}

}  // namespace
}  // namespace orvatrace
