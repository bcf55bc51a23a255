/*
 * Runs ConsoleOutput as the buffer of a std::ostream over real descriptors and checks the bytes
 * that arrive and the error it keeps. Each test writes and flushes first and checks afterwards, in
 * one thread, so what a pipe test writes has to fit in the pipe before anything reads it.
 */
#include "platform/console_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ostream>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace orvatrace {
namespace {

#ifdef _WIN32
int readSome(int end, char* bytes, unsigned size) { return _read(end, bytes, size); }
void closeEnd(int end) { _close(end); }
#else
int readSome(int end, char* bytes, unsigned size) {
  return static_cast<int>(read(end, bytes, size));
}
void closeEnd(int end) { close(end); }
#endif

// A pipe, its ends closed when it goes; a write to it whose reader has gone
// fails rather than ending the test.
class Pipe {
 public:
  Pipe() {
#ifdef _WIN32
    // Binary mode keeps "\n" one byte; in text mode it would be translated on the way through.
    EXPECT_EQ(_pipe(ends_, 1 << 20, _O_BINARY), 0);
#else
    // This holds for the whole process and is not put back when the Pipe goes.
    std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(pipe(ends_), 0);
#endif
  }
  ~Pipe() {
    closeReader();
    closeWriter();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int writer() const { return ends_[1]; }
  void closeReader() { closeOnce(ends_[0]); }
  void closeWriter() { closeOnce(ends_[1]); }

  // Everything written, once the writer is closed.
  std::string readAll() {
    std::string text;
    char bytes[4096];
    int count;
    // A read gives 0 only when no writer is open, so an open one would leave this waiting; a
    // failed read also ends the loop.
    while ((count = readSome(ends_[0], bytes, sizeof bytes)) > 0) {
      text.append(bytes, static_cast<std::size_t>(count));
    }
    return text;
  }

 private:
  static void closeOnce(int& end) {
    if (end >= 0) closeEnd(end);
    // Marks the end closed, so the destructor cannot close a number since given to another
    // descriptor.
    end = -1;
  }

  int ends_[2] = {-1, -1};
};

TEST(ConsoleOutputTest, WritesEveryTextWholeAndInOrder) {
  Pipe pipe;
  // One byte more than two buffers hold, so it cannot be kept whole until the flush.
  const std::string large(ConsoleOutput::kBufferSize * 2 + 1, 'y');
  {
    ConsoleOutput output(pipe.writer());
    std::ostream out(&output);
    out << "Name: ";
    out.put('x');
    out << large << "end\n" << std::flush;
    EXPECT_TRUE(out.good());
    EXPECT_FALSE(output.error());
  }
  pipe.closeWriter();
  EXPECT_EQ(pipe.readAll(), "Name: x" + large + "end\n");
}

TEST(ConsoleOutputTest, AWriteToAPipeWithoutReaderFailsWithTheReaderGone) {
  Pipe pipe;
  pipe.closeReader();
  ConsoleOutput output(pipe.writer());
  std::ostream out(&output);
  out << "Name: " << std::flush;
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(output.error(), std::errc::broken_pipe);
  EXPECT_TRUE(isReaderGone(output.error()));
}

#ifndef _WIN32
TEST(ConsoleOutputTest, KeepsTheFirstFailureAndWritesNothingAfterIt) {
  // A full pipe that does not wait fails a write with EAGAIN; once it is
  // emptied, a write would work again, but none is made.
  Pipe pipe;
  ASSERT_EQ(fcntl(pipe.writer(), F_SETFL, O_NONBLOCK), 0);
  ConsoleOutput output(pipe.writer());
  std::ostream out(&output);
  const std::string line(1000, 'x');
  // Counts only lines whose flush succeeded.
  std::size_t lines = 0;
  while (out << line << std::flush) ++lines;
  EXPECT_EQ(output.error(), std::errc::resource_unavailable_try_again);
  EXPECT_FALSE(isReaderGone(output.error()));
  ASSERT_EQ(fcntl(pipe.writer(), F_SETFL, 0), 0);
  // With the bad bit left set, the stream would refuse the text itself and ConsoleOutput would not
  // be tried.
  out.clear();
  out << "after the gap" << std::flush;
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(output.error(), std::errc::resource_unavailable_try_again);
  pipe.closeWriter();
  const std::string written = pipe.readAll();
  EXPECT_EQ(written.find("after"), std::string::npos);
  // The failed line may have arrived in part but not whole: with 64 lines counted, 64000 to 64999
  // bytes.
  EXPECT_GE(written.size(), lines * line.size());
  EXPECT_LT(written.size(), (lines + 1) * line.size());
}

TEST(ConsoleOutputTest, AFullDeviceIsNoReaderGone) {
  // This device fails writes with ENOSPC.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  {
    ConsoleOutput output(full);
    std::ostream out(&output);
    out << "Name: " << std::flush;
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(output.error(), std::errc::no_space_on_device);
    EXPECT_FALSE(isReaderGone(output.error()));
  }
  close(full);
}
#endif

}  // namespace
}  // namespace orvatrace
