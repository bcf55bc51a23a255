#include "convert/turns.h"

namespace orvatrace {

bool Turns::await(std::size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  passed_.wait(lock, [&] { return stopped_ || turn_ == index; });
  return !stopped_;
}

bool Turns::reached(std::size_t index) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return !stopped_ && turn_ == index;
}

void Turns::pass(AfterTurn after) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++turn_;
    if (after == AfterTurn::Stop) stopped_ = true;
  }
  passed_.notify_all();
}

void Turns::fail(std::exception_ptr failure) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = failure;
    stopped_ = true;
  }
  passed_.notify_all();
}

bool Turns::stopped() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

}  // namespace orvatrace
