#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "frontend/spool_files.h"
#include "platform/files.h"
#include "test_folder.h"

namespace orvatrace {
namespace {

namespace fs = std::filesystem;

class ScratchFileTest : public TestFolder {
 protected:
  ScratchFileTest() : TestFolder("orvatrace-scratch-") {}

  bool folderEmpty() const { return fs::is_empty(folder_); }
};

TEST_F(ScratchFileTest, WrittenAndReadAtAnyOffsetAndGoneOnceClosed) {
  platform::FileDescriptor file;
  ASSERT_FALSE(platform::createScratchFile(folder_, file));
  ASSERT_TRUE(file.isOpen());
  platform::FileDescriptor other;
  ASSERT_FALSE(platform::createScratchFile(folder_, other));

  const std::string text(100000, 'x');
  ASSERT_FALSE(platform::writeAt(file.get(), text.data(), text.size(), 0));
  ASSERT_FALSE(platform::writeAt(file.get(), "abc", 3, 5));
  ASSERT_FALSE(platform::writeAt(other.get(), "other", 5, 0));
  std::string back(200000, '\0');
  std::error_code error;
  // Only what is there: the rest of the file, fewer than asked for.
  EXPECT_EQ(platform::readAt(file.get(), back.data(), back.size(), 2, error), text.size() - 2);
  EXPECT_FALSE(error);
  EXPECT_EQ(back.substr(0, 8), "xxxabcxx");
  EXPECT_EQ(platform::readAt(file.get(), back.data(), 10, text.size(), error), 0u);
  EXPECT_EQ(platform::readAt(other.get(), back.data(), 10, 0, error), 5u);
  EXPECT_EQ(back.substr(0, 5), "other");
  EXPECT_FALSE(error);

  EXPECT_FALSE(file.close());
  EXPECT_FALSE(other.close());
  EXPECT_TRUE(folderEmpty());
}

TEST_F(ScratchFileTest, NoNameLeftForAnotherProcessToOpen) {
  platform::FileDescriptor file;
  ASSERT_FALSE(platform::createScratchFile(folder_, file));
  // Unnamed, or (Windows) named but shared with no one until the system
  // removes it.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
    std::ifstream other(entry.path(), std::ios::binary);
    EXPECT_FALSE(other.is_open()) << entry.path();
  }
}

TEST_F(ScratchFileTest, FolderThatTakesNoFileGivesTheSystemsReason) {
  platform::FileDescriptor file;
  EXPECT_EQ(platform::createScratchFile(folder_ / "missing", file),
            std::errc::no_such_file_or_directory);
  EXPECT_FALSE(file.isOpen());
  std::ofstream(folder_ / "plain") << "not a folder";
  EXPECT_TRUE(platform::createScratchFile(folder_ / "plain", file));
  EXPECT_FALSE(file.isOpen());
}

// The spool's bytes beyond its memory go to a file made on the first of them.
TEST_F(ScratchFileTest, SpoolSpillsIntoAFileOfItsOwnOnlyBeyondItsMemory) {
  {
    SpoolFiles files(folder_, 2);
    Spool& whens = *files.spools()[1].whens;
    ASSERT_TRUE(whens.append("short"));
    EXPECT_TRUE(folderEmpty());
    std::string longText;
    for (int i = 0; longText.size() < (std::size_t{3} << 20); ++i) {
      longText += std::to_string(i) + ' ';
    }
    ASSERT_TRUE(whens.clear());
    ASSERT_TRUE(whens.append(longText));
    std::string back(longText.size(), '\0');
    ASSERT_TRUE(whens.read(0, back.data(), back.size()));
    EXPECT_EQ(back, longText);
    EXPECT_FALSE(files.place().failed());
    // What lies in memory is lent as it is; what lies in the file is not.
    const std::string_view lent = whens.lend(10, longText.size());
    ASSERT_FALSE(lent.empty());
    EXPECT_LT(lent.size(), longText.size() - 10);
    EXPECT_EQ(lent, std::string_view(longText).substr(10, lent.size()));
    EXPECT_EQ(whens.lend(10, 20), std::string_view(longText).substr(10, 10));
    EXPECT_TRUE(whens.lend(10 + lent.size(), longText.size()).empty());
  }
  EXPECT_TRUE(folderEmpty());
}

}  // namespace
}  // namespace orvatrace
