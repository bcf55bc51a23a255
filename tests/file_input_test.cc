#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <string>
#include <system_error>

#include "frontend/console_input.h"
#include "frontend/dialogue.h"
#include "frontend/log_file.h"

namespace orvatrace {
namespace {

namespace fs = std::filesystem;

fs::path writeFile(const std::string& name, const std::string& text) {
  const fs::path path = fs::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string readAll(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a LogFile reads of a file that holds `text`.
std::string readLogFile(const std::string& text) {
  const fs::path path = writeFile("orvatrace-log-file-test.log", text);
  std::string read;
  {
    LogFile file;
    EXPECT_TRUE(file.open(path));
    read = readAll(file.stream());
    EXPECT_FALSE(file.stream().bad());
  }
  fs::remove(path);
  return read;
}

TEST(LogFileTest, ReadsTheLogWithoutItsByteOrderMark) {
  const std::string log = "a b Start x\n" + std::string(200000, 'y') + "\n";
  EXPECT_EQ(readLogFile(log), log);
  EXPECT_EQ(readLogFile("\xEF\xBB\xBF" + log), log);
  // Only a whole mark at the very start is one.
  EXPECT_EQ(readLogFile("\xEF\xBB x \xEF\xBB\xBF"), "\xEF\xBB x \xEF\xBB\xBF");
}

TEST(LogFileTest, KeepsTheReasonAnOpenFailed) {
  LogFile missing;
  EXPECT_FALSE(missing.open(fs::temp_directory_path() / "orvatrace-no-such.log"));
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  LogFile folder;
  EXPECT_FALSE(folder.open(fs::temp_directory_path()));
  EXPECT_EQ(folder.error(), std::errc::is_a_directory);
}

TEST(ConsoleInputTest, ReadsTheAnswersLineByLine) {
  const fs::path path = writeFile("orvatrace-console-test.txt", "Name\n\nlast, without line end");
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  ASSERT_NE(file, nullptr);
  {
    ConsoleInput input(file);
    std::istream in(&input);
    EXPECT_EQ(readAnswer(in), "Name");
    EXPECT_EQ(readAnswer(in), "");
    EXPECT_EQ(readAnswer(in), "last, without line end");
    EXPECT_EQ(readAnswer(in), "");
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.bad());
    EXPECT_FALSE(input.error());
  }
  std::fclose(file);
  fs::remove(path);
}

#ifndef _WIN32
TEST(ConsoleInputTest, AFailedReadIsNoEndOfInput) {
  // Reading a folder fails with EISDIR.
  std::FILE* folder = std::fopen(fs::temp_directory_path().c_str(), "r");
  ASSERT_NE(folder, nullptr);
  {
    ConsoleInput input(folder);
    std::istream in(&input);
    readAnswer(in);
    EXPECT_TRUE(in.bad());
    EXPECT_EQ(input.error(), std::errc::is_a_directory);
  }
  std::fclose(folder);
}
#endif

}  // namespace
}  // namespace orvatrace
