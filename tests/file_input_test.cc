/*
 * Checks the two sources of input with real files, the logs and answers in a new folder for each
 * run: LogFile, whose stream leaves out a leading byte order mark, and ConsoleInput, a stream
 * buffer over a C FILE from which readAnswer takes lines. Both must keep the reason of a failure,
 * and a failed read must not look like the end of the input.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

#include "frontend/dialogue.h"
#include "frontend/log_file.h"
#include "platform/console_input.h"

namespace orvatrace {
namespace {

namespace fs = std::filesystem;

// A folder of this run's own under the temporary folder, so that runs at
// the same time never share a file; removed with all it holds.
class RunFolder {
 public:
  RunFolder() {
    std::random_device random;
    // create_directory returns false when the folder is already there, so another number is tried;
    // a missing parent throws instead of looping.
    do {
      path_ = fs::path(testing::TempDir()) / ("orvatrace-file-input-" + std::to_string(random()));
    } while (!fs::create_directory(path_));
  }
  ~RunFolder() {
    // With an error_code, remove_all reports failures there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would remove the folder while the other object still uses it.
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const fs::path& path() const { return path_; }

  fs::path writeFile(const std::string& name, const std::string& text) const {
    const fs::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

 private:
  fs::path path_;
};

std::string readAll(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a LogFile reads of a file that holds `text`.
std::string readLogFile(const std::string& text) {
  // Declared before the LogFile, so it is destroyed after it and the folder is removed last.
  const RunFolder folder;
  const fs::path path = folder.writeFile("log-file-test.log", text);
  LogFile file;
  EXPECT_TRUE(file.open(path));
  std::string read = readAll(file.stream());
  EXPECT_FALSE(file.stream().bad());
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
  const RunFolder run;
  LogFile missing;
  EXPECT_FALSE(missing.open(run.path() / "no-such.log"));
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  LogFile folder;
  // POSIX systems let a folder be opened for reading and fail only the reads, so open() itself has
  // to tell.
  EXPECT_FALSE(folder.open(run.path()));
  EXPECT_EQ(folder.error(), std::errc::is_a_directory);
}

TEST(ConsoleInputTest, ReadsTheAnswersLineByLine) {
  const RunFolder folder;
  const fs::path path = folder.writeFile("console-test.txt", "Name\n\nlast, without line end");
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  ASSERT_NE(file, nullptr);
  {
    // The inner block ends the stream and its buffer before the FILE under them is closed.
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
}

#ifndef _WIN32
TEST(ConsoleInputTest, AFailedReadIsNoEndOfInput) {
  // Reading a folder fails with EISDIR.
  const RunFolder run;
  std::FILE* folder = std::fopen(run.path().c_str(), "r");
  ASSERT_NE(folder, nullptr);
  {
    ConsoleInput input(folder);
    std::istream in(&input);
    // The answer does not matter here, only the state it leaves: a plain end of input would set
    // eofbit and failbit, but not badbit.
    readAnswer(in);
    EXPECT_TRUE(in.bad());
    EXPECT_EQ(input.error(), std::errc::is_a_directory);
  }
  std::fclose(folder);
}
#endif

}  // namespace
}  // namespace orvatrace
