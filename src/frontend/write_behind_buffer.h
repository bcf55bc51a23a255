#ifndef ORVATRACE_FRONTEND_WRITE_BEHIND_BUFFER_H_
#define ORVATRACE_FRONTEND_WRITE_BEHIND_BUFFER_H_

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <streambuf>
#include <thread>

namespace orvatrace {

// A stream buffer that passes what is written to it on to another, the
// sink, from a thread of its own: the caller fills one buffer while the
// thread writes the other. Writing a document into the system's file cache
// costs about as much as making it; this way the two overlap.
//
// Bytes reach the sink in order. A failure of the sink is kept: the next
// hand-over fails and every write after it, and so does sync(), which
// returns once everything written so far is in the sink and the sink is
// synced. The sink is borrowed, and only the thread uses it until sync()
// returns or the buffer is destroyed; destruction hands the sink what is
// left first. The sink must report failures by what it returns, not by
// exceptions.
class WriteBehindBuffer : public std::streambuf {
 public:
  // Each of the two; large writes cost the system less per byte.
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

  explicit WriteBehindBuffer(std::streambuf& sink);
  WriteBehindBuffer(const WriteBehindBuffer&) = delete;
  WriteBehindBuffer& operator=(const WriteBehindBuffer&) = delete;
  ~WriteBehindBuffer() override;

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Hands the bytes written so far to the thread and makes the other buffer
  // the one to write into. False once the sink has failed.
  bool handOver();
  // Waits until the thread has written everything handed over; false once
  // the sink has failed.
  bool waitUntilWritten(std::unique_lock<std::mutex>& lock);
  void writeBehind();
  bool writeToSink(const char* bytes, std::size_t size);

  std::streambuf& sink_;
  std::unique_ptr<char[]> buffers_[2];
  int filling_ = 0;  // the buffer that the put area lies in

  std::mutex mutex_;
  std::condition_variable handedOver_;
  std::condition_variable written_;
  // Guarded by mutex_: the bytes the thread is to write or writing, if any.
  const char* pending_ = nullptr;
  std::size_t pendingSize_ = 0;
  bool failed_ = false;
  bool stopping_ = false;

  std::thread thread_;  // started last, once the buffers are ready
};

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_WRITE_BEHIND_BUFFER_H_
