#ifndef ORVATRACE_CONVERT_PATH_SPOOLS_H_
#define ORVATRACE_CONVERT_PATH_SPOOLS_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace orvatrace {

// Where the open path's points wait until the path closes, when the head of
// its Placemark (its TimeSpan, or whether it is a gx:Track at all) is
// known: its whens and its coordinates, in two files of their own, each
// written and read from its start again for every path. Borrowed streams,
// which report failures by their state.
struct PathSpool {
  std::iostream* whens = nullptr;
  std::iostream* coords = nullptr;
};

// The points of a closed path, as they lie in its spool: bytes whensFrom to
// whensTo of the whens, coordsFrom to coordsTo of the coordinates. With
// asLine, the coordinates are gx:coord lines that go into a LineString.
struct SpooledPoints {
  std::uint64_t whensFrom = 0;
  std::uint64_t whensTo = 0;
  std::uint64_t coordsFrom = 0;
  std::uint64_t coordsTo = 0;
  bool asLine = false;
};

// Room for copying spooled points: what is read, and what a LineString's
// coordinates become.
class SpoolCopyBuffer {
 public:
  static constexpr std::size_t kSize = std::size_t{1} << 16;
  SpoolCopyBuffer() : bytes_(new char[2 * kSize]) {}
  char* in() { return bytes_.get(); }
  char* out() { return bytes_.get() + kSize; }

 private:
  std::unique_ptr<char[]> bytes_;
};

// The buffer of a spool that keeps bytes in memory, and lends them out, so
// that they are copied once only.
class LendingSpoolBuffer : public std::streambuf {
 public:
  // Bytes `from` to `to` of the spool, or as many of the first of them as
  // lie in memory in one run; empty when the first does not.
  virtual std::string_view lend(std::uint64_t from, std::uint64_t to) const = 0;
};

// Copies bytes `from` to `to` of `spooled` to `put` (a callable taking a
// std::string_view, false when the write failed); with `asLine`, gx:coord
// lines become a LineString's coordinate lines. Returns false when the
// spool could not be read or `put` failed.
template <typename Put>
bool copySpooled(std::iostream& spooled, std::uint64_t from, std::uint64_t to, bool asLine,
                 SpoolCopyBuffer& buffer, Put put) {
  // In a gx:coord line, the coordinates follow a tag and a space follows
  // each but the last; the indent follows a line end.
  bool inTag = false;
  char before = '\n';
  const auto convey = [&](std::string_view bytes) {
    if (!asLine) return put(bytes);
    char* const out = buffer.out();
    while (!bytes.empty()) {
      const std::size_t size = std::min(bytes.size(), SpoolCopyBuffer::kSize);
      std::size_t written = 0;
      for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (inTag) {
          inTag = c != '>';
        } else if (c == '<') {
          inTag = true;
        } else {
          const bool between = c == ' ' && before != ' ' && before != '\n';
          out[written++] = between ? ',' : c;
          before = c;
        }
      }
      if (!put(std::string_view(out, written))) return false;
      bytes.remove_prefix(size);
    }
    return true;
  };
  if (from == to) return true;
  if (const auto* lending = dynamic_cast<const LendingSpoolBuffer*>(spooled.rdbuf())) {
    const std::string_view lent = lending->lend(from, to);
    if (!lent.empty() && !convey(lent)) return false;
    from += lent.size();
    if (from == to) return true;
  }
  spooled.clear();
  if (!spooled.seekg(static_cast<std::streamoff>(from))) return false;
  char* const in = buffer.in();
  for (std::uint64_t left = to - from; left > 0;) {
    const auto size =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, SpoolCopyBuffer::kSize));
    if (!spooled.read(in, static_cast<std::streamsize>(size))) return false;
    left -= size;
    if (!convey(std::string_view(in, size))) return false;
  }
  return true;
}

// Copies a closed path's points from `spool` to `put`, as copySpooled
// does: its whens, then its coordinates, which a gx:Track holds in that
// order. Returns false when the spool could not be read or `put` failed;
// copies nothing after that.
template <typename Put>
bool copySpooledPoints(const PathSpool& spool, const SpooledPoints& points, SpoolCopyBuffer& buffer,
                       Put put) {
  return copySpooled(*spool.whens, points.whensFrom, points.whensTo, false, buffer, put) &&
         copySpooled(*spool.coords, points.coordsFrom, points.coordsTo, points.asLine, buffer, put);
}

// The spools of the conversion in pieces. One is written in turn, the
// current one, with the open path's points; the others hold the points of
// paths that closed in a piece's turn and are copied into the document by
// that piece's thread after the turn, while the next pieces take theirs.
// So the copying (and a KMZ document's deflating) of long paths runs on
// every thread.
//
// Threads: swap() is called in turn only; release() by the thread that
// copies, after the turn; stop() by any thread. A thread that swaps waits
// only for copies of earlier pieces, which wait for nothing of later ones.
class PathSpools {
 public:
  // Borrows `spools`, at least one; the first is current at the start.
  explicit PathSpools(std::span<const PathSpool> spools);

  std::size_t size() const { return spools_.size(); }
  const PathSpool& operator[](std::size_t index) const { return spools_[index]; }

  // In turn, when `current` holds points that wait to be copied: makes the
  // free spool of the lowest index current, waiting until one is free.
  // Returns false, at once, once stopped.
  bool swap(std::size_t& current);
  // The points in spool `index` have been copied: it is free.
  void release(std::size_t index);
  // Wakes every thread that waits, after a failure.
  void stop();

 private:
  std::span<const PathSpool> spools_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::vector<bool> free_;
  bool stopped_ = false;
};

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_PATH_SPOOLS_H_
