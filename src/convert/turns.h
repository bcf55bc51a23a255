#ifndef ORVATRACE_CONVERT_TURNS_H_
#define ORVATRACE_CONVERT_TURNS_H_

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>

namespace orvatrace {

// Whether the conversion goes on after a piece's turn.
enum class AfterTurn { GoOn, Stop };

// An order of turns among the threads: piece 0 first, then each in the
// order the pieces were read. Any thread may stop them all. The conversion
// takes its turns here (piece_protocol.h), and the pieces' bytes go out in
// turns of their own (OrderedWriter).
//
// Lock order: the turn lock is the innermost. A thread may ask stopped()
// while it holds another lock (the conversion's read lock does), but no
// lock is taken while the turn lock is held.
class Turns {
 public:
  // Waits until it is piece `index`'s turn. Returns false, at once, when
  // the conversion has stopped.
  bool await(std::size_t index);
  // Whether it is piece `index`'s turn now; asked without waiting.
  bool reached(std::size_t index);
  // Ends the turn of the piece whose turn it is.
  void pass(AfterTurn after);
  // Stops every thread; the first failure reported is kept for failure().
  void fail(std::exception_ptr failure);
  bool stopped();
  // The first failure reported; read once every thread has finished.
  std::exception_ptr failure() const { return failure_; }

 private:
  std::mutex mutex_;
  std::condition_variable passed_;
  std::size_t turn_ = 0;  // the index of the piece whose text comes next
  bool stopped_ = false;
  std::exception_ptr failure_;
};

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_TURNS_H_
