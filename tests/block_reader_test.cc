#include "gpslog/block_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "failing_streams.h"

namespace orvatrace {
namespace {

constexpr std::size_t kBlock = 64;

// Bytes that differ from block to block, so that a block handed out twice
// or out of turn shows.
std::string numberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// Where the fields of `block` begin and end, found byte by byte.
std::vector<FieldBound> fieldBounds(std::string_view block) {
  std::vector<FieldBound> bounds;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const bool space = isLogSpace(block[i]);
    const bool spaceBefore = i == 0 || isLogSpace(block[i - 1]);
    if (space != spaceBefore) bounds.push_back(static_cast<FieldBound>(i));
  }
  if (bounds.size() % 2 != 0) bounds.push_back(static_cast<FieldBound>(block.size()));
  return bounds;
}

TEST(BlockReaderTest, HandsOutEveryBlockInTurnThenAnEmptyOne) {
  for (int lines : {0, 1, 5, 1000}) {
    SCOPED_TRACE(lines);
    const std::string data = numberedLines(lines);
    std::istringstream in(data);
    BlockReader reader(in, kBlock);
    std::string read;
    std::size_t lineFeeds = 0;
    for (;;) {
      const ScannedBlock& block = reader.next();
      ASSERT_FALSE(block.readError);
      if (block.size == 0) break;
      ASSERT_TRUE(block.size == kBlock || read.size() + block.size == data.size());
      // The bounds are this block's own.
      EXPECT_EQ(std::vector<FieldBound>(block.bounds, block.bounds + block.boundCount),
                fieldBounds(std::string_view(block.bytes, block.size)))
          << "block " << read.size() / kBlock;
      read.append(block.bytes, block.size);
      lineFeeds += block.lineFeeds;
    }
    EXPECT_EQ(read, data);
    EXPECT_EQ(lineFeeds, static_cast<std::size_t>(lines));
    const ScannedBlock& after = reader.next();
    EXPECT_EQ(after.size, 0u);
    EXPECT_FALSE(after.readError);
  }
}

// Every byte value, each between two letters and next to each of the
// others once, at every position of a scan word: whitespace is space and tab
// to carriage return, and nothing else, wherever it lies.
TEST(BlockReaderTest, TellsWhitespaceFromEveryOtherByte) {
  std::string data;
  for (int first = 0; first < 256; ++first) {
    data += 'a';
    data += static_cast<char>(first);
    data += 'b';
    for (int second = first; second < 256; second += 37) {
      data += static_cast<char>(first);
      data += static_cast<char>(second);
    }
  }
  std::istringstream in(data);
  BlockReader reader(in, 64 * kBlock);
  std::string read;
  std::size_t lineFeeds = 0;
  for (const ScannedBlock* block = &reader.next(); block->size > 0; block = &reader.next()) {
    EXPECT_EQ(std::vector<FieldBound>(block->bounds, block->bounds + block->boundCount),
              fieldBounds(std::string_view(block->bytes, block->size)))
        << "block at " << read.size();
    read.append(block->bytes, block->size);
    lineFeeds += block->lineFeeds;
  }
  EXPECT_EQ(read, data);
  EXPECT_EQ(lineFeeds, static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n')));
}

TEST(BlockReaderTest, EndsWithAReadErrorAfterTheBlocksBeforeIt) {
  FailingInput input(std::string(3 * kBlock + 10, 'x'));
  std::istream in(&input);
  BlockReader reader(in, kBlock);
  for (int i = 0; i < 3; ++i) {
    const ScannedBlock& block = reader.next();
    EXPECT_EQ(block.size, kBlock);
    EXPECT_FALSE(block.readError);
  }
  for (int i = 0; i < 2; ++i) {
    const ScannedBlock& block = reader.next();
    EXPECT_TRUE(block.readError);
    EXPECT_EQ(block.size, 0u);
  }
}

TEST(BlockReaderTest, ReadsNewContentAfterARestart) {
  std::istringstream in(numberedLines(20));
  BlockReader reader(in, kBlock);
  while (reader.next().size > 0) {
  }
  const std::string second = numberedLines(3);
  in.clear();
  in.str(second);
  EXPECT_EQ(reader.next().size, 0u);  // still at the end until restarted
  reader.restart();
  const ScannedBlock& block = reader.next();
  EXPECT_EQ(std::string_view(block.bytes, block.size), second);
  EXPECT_EQ(block.lineFeeds, 3u);
  EXPECT_EQ(reader.next().size, 0u);
}

// Bytes in memory past the last block, short of a whole block, may belong
// to anything else: they are not the block's.
TEST(BlockReaderTest, HoldsOnlyTheBytesOfABlockInMemory) {
  std::string bytes = numberedLines(20) + std::string(2 * kBlock, 'x');
  const std::size_t size = numberedLines(20).size();
  BlockReader reader(kBlock);
  reader.restart(bytes.data(), size);
  const ScannedBlock* block = &reader.next();
  while (block->size == kBlock) block = &reader.next();
  ASSERT_GT(block->size, 0u);
  EXPECT_TRUE(reader.holds(block->bytes));
  EXPECT_TRUE(reader.holds(bytes.data() + size - 1));
  EXPECT_FALSE(reader.holds(bytes.data() + size));
  EXPECT_FALSE(reader.holds(block->bytes + kBlock - 1));
  EXPECT_FALSE(reader.holds(bytes.data()));
}

}  // namespace
}  // namespace orvatrace
