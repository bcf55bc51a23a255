#ifndef ORVATRACE_CONVERT_PATH_SPOOLS_H_
#define ORVATRACE_CONVERT_PATH_SPOOLS_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "convert/bulk_streambuf.h"

namespace orvatrace {

// A spool: bytes appended at its end, lent where they lie in memory, and
// read back from anywhere in what was appended, until it is cleared. A spool
// keeps some bytes in memory, and may keep the rest in a file of its own; a
// spool in memory is one whose file is never made. The conversion sees
// spools only through this, and the front end provides the one whose file
// goes beside the document.
//
// Threads: used by one thread at a time (the one writing a path's points,
// then the one copying them); a spool's owner outlives every use.
class Spool {
 public:
  // Appends `bytes`; false when they could not all be kept, which fails the
  // spool's path.
  virtual bool append(std::string_view bytes) = 0;
  // Empties the spool: the next byte appended is its first. False when it
  // could not be emptied, which fails the next path.
  virtual bool clear() = 0;
  // Bytes `from` to `to` of what was appended, or as many of the first of
  // them as lie in memory in one run; empty when the first does not. Valid
  // until the next append or clear.
  virtual std::string_view lend(std::uint64_t from, std::uint64_t to) const = 0;
  // Copies `count` bytes from `at` of what was appended into `bytes`; false
  // when they could not all be read, or lie beyond what was appended.
  virtual bool read(std::uint64_t at, char* bytes, std::size_t count) = 0;

 protected:
  ~Spool() = default;
};

// A spool of fixed size in memory, for a piece converted ahead of its turn:
// a spool whose file is never made, so that an append beyond its size
// fails.
class MemorySpool final : public Spool {
 public:
  explicit MemorySpool(std::size_t capacity) : bytes_(new char[capacity]), capacity_(capacity) {}

  bool append(std::string_view bytes) override;
  bool clear() override {
    size_ = 0;
    return true;
  }
  std::string_view lend(std::uint64_t from, std::uint64_t to) const override {
    return from <= size_ ? bytes(from, std::min<std::uint64_t>(to, size_)) : std::string_view();
  }
  bool read(std::uint64_t at, char* bytes, std::size_t count) override;

 private:
  // Bytes `from` to `to` of what was appended.
  std::string_view bytes(std::uint64_t from, std::uint64_t to) const {
    return {bytes_.get() + from, static_cast<std::size_t>(to - from)};
  }

  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

// The stream through which a document sink writes into a spool: unbuffered,
// as the writer hands over whole buffers, each one append; a seek to the
// start (seekp(0)) clears the spool. A failed append fails the stream. Used
// by the thread that writes the spool.
class SpoolOutput : private BulkStreambuf {
 public:
  SpoolOutput() : stream_(this) {}
  SpoolOutput(const SpoolOutput&) = delete;
  SpoolOutput& operator=(const SpoolOutput&) = delete;

  // Writes into `spool` from now on, with the stream's failure cleared.
  void target(Spool& spool) {
    spool_ = &spool;
    stream_.clear();
  }
  std::ostream& stream() { return stream_; }

 private:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  pos_type seekpos(pos_type position, std::ios::openmode which) override;

  Spool* spool_ = nullptr;
  std::ostream stream_;
};

// Where the open path's points wait until the path closes, when the
// opening lines of its Placemark (its TimeSpan, or whether it is a gx:Track
// at all) are known: its whens and its coordinates, in two spools of their own, each
// cleared and written again for every path. Borrowed.
struct PathSpool {
  Spool* whens = nullptr;
  Spool* coords = nullptr;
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

// What takes a closed path's points where they lie in their spool, to copy
// them later (a piece's output, after its turn).
class SpooledPointsKeeper {
 public:
  // Keeps the points in spool `spool`; false when they cannot wait and are
  // to be copied now.
  virtual bool keepPoints(std::size_t spool, const SpooledPoints& points) = 0;

 protected:
  ~SpooledPointsKeeper() = default;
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

// Copies bytes `from` to `to` of `spooled` to `put` (a callable taking a
// std::string_view, false when the write failed); with `rewrite`, each run
// of bytes is rewritten by it first (a Sink::TrackAsLine of the document's
// sink). Returns false when the spool could not be read or `put` failed.
template <typename Rewrite, typename Put>
bool copySpooled(Spool& spooled, std::uint64_t from, std::uint64_t to, Rewrite* rewrite,
                 SpoolCopyBuffer& buffer, Put put) {
  const auto convey = [&](std::string_view bytes) {
    if (rewrite == nullptr) return put(bytes);
    while (!bytes.empty()) {
      const std::size_t size = std::min(bytes.size(), SpoolCopyBuffer::kSize);
      const std::size_t written = rewrite->rewrite(bytes.substr(0, size), buffer.out());
      if (!put(std::string_view(buffer.out(), written))) return false;
      bytes.remove_prefix(size);
    }
    return true;
  };
  if (from == to) return true;
  const std::string_view lent = spooled.lend(from, to);
  if (!lent.empty() && !convey(lent)) return false;
  from += lent.size();
  char* const in = buffer.in();
  while (from < to) {
    const auto size =
        static_cast<std::size_t>(std::min<std::uint64_t>(to - from, SpoolCopyBuffer::kSize));
    if (!spooled.read(from, in, size)) return false;
    from += size;
    if (!convey(std::string_view(in, size))) return false;
  }
  return true;
}

// Copies a closed path's points from `spool` to `put`, as copySpooled
// does: its whens, then its coordinates, which a gx:Track holds in that
// order; with points.asLine, the coordinates rewritten by a `Rewrite` (the
// sink's TrackAsLine). Returns false when the spool could not be read or
// `put` failed; copies nothing after that.
template <typename Rewrite, typename Put>
bool copySpooledPoints(const PathSpool& spool, const SpooledPoints& points, SpoolCopyBuffer& buffer,
                       Put put) {
  Rewrite asLine;
  return copySpooled(*spool.whens, points.whensFrom, points.whensTo, static_cast<Rewrite*>(nullptr),
                     buffer, put) &&
         copySpooled(*spool.coords, points.coordsFrom, points.coordsTo,
                     points.asLine ? &asLine : nullptr, buffer, put);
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
