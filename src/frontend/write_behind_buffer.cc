/*
 * Overlaps filling one buffer with writing the other to the sink on a background thread. A full
 * put area, a sync or destruction goes through handOver(), which waits for the previous buffer
 * before passing on the next, so at most one is in flight and order is kept. `pending_` marks who
 * owns a buffer: set, it is the thread's; null, the thread is idle.
 */
#include "frontend/write_behind_buffer.h"

#include <system_error>

namespace orvatrace {

WriteBehindBuffer::WriteBehindBuffer(std::streambuf& sink) : sink_(sink) {
  for (auto& buffer : buffers_) buffer.reset(new char[kBufferSize]);
  setp(buffers_[0].get(), buffers_[0].get() + kBufferSize);
  // The system may refuse a thread (under a memory limit, say); each
  // hand-over then writes to the sink itself.
  try {
    thread_ = std::thread(&WriteBehindBuffer::writeBehind, this);
  } catch (const std::system_error&) {
  }
}

WriteBehindBuffer::~WriteBehindBuffer() {
  handOver();
  // Without a thread, handOver() has already written the rest itself.
  if (!thread_.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    waitUntilWritten(lock);
    stopping_ = true;
  }
  handedOver_.notify_one();
  thread_.join();
}

WriteBehindBuffer::int_type WriteBehindBuffer::overflow(int_type c) {
  if (!handOver()) return traits_type::eof();
  // After a successful handOver() the put area is a whole empty buffer, so there is room for `c`.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int WriteBehindBuffer::sync() {
  if (!handOver()) return -1;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!waitUntilWritten(lock)) return -1;
  // Nothing is pending, so the thread leaves the sink alone.
  if (sink_.pubsync() != 0) failed_ = true;
  return failed_ ? -1 : 0;
}

bool WriteBehindBuffer::handOver() {
  const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
  std::unique_lock<std::mutex> lock(mutex_);
  if (waitUntilWritten(lock) && size > 0) {
    if (thread_.joinable()) {
      pending_ = pbase();
      pendingSize_ = size;
      handedOver_.notify_one();
      filling_ = 1 - filling_;
    } else if (!writeToSink(pbase(), size)) {
      failed_ = true;
    }
  }
  if (failed_) {
    setp(nullptr, nullptr);  // so that every later write fails too
    return false;
  }
  char* next = buffers_[filling_].get();
  setp(next, next + kBufferSize);
  return true;
}

bool WriteBehindBuffer::waitUntilWritten(std::unique_lock<std::mutex>& lock) {
  written_.wait(lock, [&] { return pending_ == nullptr; });
  return !failed_;
}

void WriteBehindBuffer::writeBehind() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    handedOver_.wait(lock, [&] { return stopping_ || pending_ != nullptr; });
    // Tests `pending_` rather than `stopping_`, so a buffer already handed over is written before
    // the thread ends.
    if (pending_ == nullptr) return;
    const char* bytes = pending_;
    const std::size_t size = pendingSize_;
    // The sink is written without the lock, so the caller can take it meanwhile; the bytes stay
    // unchanged because handOver() waits for `pending_` to clear before reusing them.
    lock.unlock();
    const bool ok = writeToSink(bytes, size);
    lock.lock();
    // Set under the same lock that clears `pending_`, so whoever waits for the write also sees its
    // failure.
    if (!ok) failed_ = true;
    pending_ = nullptr;
    written_.notify_one();
  }
}

bool WriteBehindBuffer::writeToSink(const char* bytes, std::size_t size) {
  return sink_.sputn(bytes, static_cast<std::streamsize>(size)) ==
         static_cast<std::streamsize>(size);
}

}  // namespace orvatrace
