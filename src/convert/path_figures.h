#ifndef ORVATRACE_CONVERT_PATH_FIGURES_H_
#define ORVATRACE_CONVERT_PATH_FIGURES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/exact_sum.h"
#include "geodesy/geodesic_distance.h"
#include "gpslog/label_time.h"
#include "kml/path_statistics.h"

namespace orvatrace {

// What the figures of a path are counted by (--climb-threshold,
// --moving-speed).
struct FigureRules {
  // The width of the play that the climb's level has around the altitude,
  // in hundredths of a metre: half of it in the level's units, 1/200 m.
  std::int64_t climbThreshold = 1000;
  double movingSpeed = 0.5;  // metres a second
};

// A moment of a point's time: seconds since 1970 and nanoseconds (the
// label's fraction cut there).
struct Instant {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool operator==(const Instant&) const = default;
};
Instant instantOf(const LabelTime& time);

// A kept timed point of a path: its time, where it is, and the path's
// distance up to it.
struct TimedFix {
  Instant time;
  SurfacePoint at;
  ExactSum<kBillion> along;
};

// The kept timed points that the points after them may look back to: a
// point looks back to the latest of the (at most kMaxLookBack) kept before
// it that is at least kLookBack seconds older, or to the oldest of them if
// none is. Times kept never go backward, so a point that a later point
// passes over is never looked back to again, and is let go: the window
// holds some ten points of a log of a point a second.
//
// Grows, up to kMaxLookBack points, and keeps its memory for the next path.
class MovingWindow {
 public:
  static constexpr std::size_t kMaxLookBack = 4096;
  static constexpr std::int64_t kLookBack = 10;  // seconds

  bool empty() const { return size_ == 0; }
  const TimedFix& newest() const { return at(size_ - 1); }
  const TimedFix& at(std::size_t i) const { return ring_[(head_ + i) & (ring_.size() - 1)]; }
  // Whether a kept point is at least kLookBack seconds before `time`.
  bool reachesBack(Instant time) const;
  // The point that a point at `time` looks back to; the window must not be
  // empty.
  const TimedFix& lookBack(Instant time);
  void push(const TimedFix& fix);
  void clear() { head_ = size_ = 0; }
  // Makes this a copy of `other`, its points' distances `shifted` on.
  void copyShifted(const MovingWindow& other, const ExactSum<kBillion>& shifted);

 private:
  std::vector<TimedFix> ring_;  // a power of two in size, or empty
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

// The kept timed points of a part of a path read from a guess of the points
// before it (see PathFigures::beginContinuing) whose look-back reaches
// before the part: they are counted once the part is joined to them.
using LookingBack = std::vector<TimedFix>;

// The figures of a path as its points come, or of a part of it. The
// distances, the times and the climb are exact sums, so that a path read
// in parts, each counted on its own and joined, has the same figures as
// one read whole.
//
// A part whose path went on from before it is counted without the points
// before it: its first segment, the level of its climb until its altitudes
// decide it whatever the level before, and its first points' look-back are
// left for append() to count, which needs no guess.
struct PathFigures {
  std::uint64_t points = 0;
  bool located = false;  // a point was added; then the first and last
  SurfacePoint first;
  SurfacePoint last;
  ExactSum<kBillion> distance;

  bool altitudes = false;          // an altitude was added; then these
  std::int64_t firstAltitude = 0;  // hundredths of a metre
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
  // The climb's level, in 1/200 m, once known: from the path's first
  // altitude on, or in a part from where its altitudes leave one level
  // whatever the level before; until then, the range of levels before the
  // part that its altitudes have left unchanged.
  bool levelKnown = false;
  std::int64_t level = 0;
  std::int64_t freeLowest = 0;
  std::int64_t freeHighest = 0;
  std::int64_t decidedLevel = 0;  // where the level was decided, in a part
  ExactSum<200> climb;
  ExactSum<200> descent;

  // The kept times of these points (as KeptTimes keeps them, to the
  // nanosecond): a time earlier than the latest kept before it is left out.
  bool anyTime = false;
  Instant firstTime;
  Instant latestTime;
  std::uint64_t keptTimes = 0;
  ExactSum<kBillion> movingTime;
  ExactSum<kBillion> movingDistance;
  double topSpeed = -1;
  bool continuing = false;      // a part: the points before it are not known
  bool lastLookedBack = false;  // a part whose every kept timed point is
  // The path went on in a new part (breakPart): its next point has no
  // segment from the last; in a part, one broke, and, before its first
  // point, its first has no segment from the points before it.
  bool segmentBroken = false;
  bool broken = false;
  bool joinBroken = false;

  void begin() { *this = PathFigures(); }
  void beginContinuing() {
    begin();
    continuing = true;
  }

  // Adds a point at `at`, with its `altitude` in hundredths of a metre if
  // `hasAltitude`, and its valid `time`, if any, kept unless it has gone
  // backward, through `window` and, in a part, `lookingBack`.
  void addPoint(const SurfacePoint& at, bool hasAltitude, std::int64_t altitude,
                const Instant* time, const FigureRules& rules, MovingWindow& window,
                LookingBack& lookingBack);
  // Goes on in a new part, across a gap in the times: the segment to the
  // next point counts in no figure, and the points after look back only to
  // those after the gap, in `window`, which is cleared.
  void breakPart(MovingWindow& window);
  // Whether `part`, counted from beginContinuing() after these points,
  // kept the times that these would keep: it did, unless its first is
  // earlier than the latest of these.
  bool canJoin(const PathFigures& part) const;
  // Goes on with `part`, counted after these points from beginContinuing(),
  // its kept times later than these (KeptTimes::canJoin): `window` is these
  // points', `partWindow` the part's (unless the part closed the path, then
  // none) and `partLookingBack` its points that look back before it.
  void append(const PathFigures& part, const LookingBack& partLookingBack,
              const MovingWindow* partWindow, const FigureRules& rules, MovingWindow& window);

  PathStatistics statistics() const;

 private:
  void addAltitude(std::int64_t altitude, const FigureRules& rules);
  void addTimed(const TimedFix& fix, const FigureRules& rules, MovingWindow& window);
  void rise(std::int64_t from, std::int64_t to);
};

// The number a coordinate's text stands for: a readable coordinate
// (isReadableCoordinate), read exactly (rounded to the nearest double).
double coordinateValue(std::string_view text);
// The altitude of a point's raw altitude text, in hundredths of a metre:
// false when it does not fit 32 bits, the field of the loggers that write
// these logs; such an altitude counts in no figure.
bool altitudeValue(std::string_view rawAltitude, std::int64_t& hundredths);

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_PATH_FIGURES_H_
