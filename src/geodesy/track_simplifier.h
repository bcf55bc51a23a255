#ifndef ORVATRACE_GEODESY_TRACK_SIMPLIFIER_H_
#define ORVATRACE_GEODESY_TRACK_SIMPLIFIER_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvatrace {

// A point on the WGS84 ellipsoid in Earth-centred, Earth-fixed coordinates,
// metres, with the sines and cosines of its latitude and longitude: the
// plane that touches the ellipsoid there is spanned by its east and north.
struct EarthPoint {
  double x = 0, y = 0, z = 0;
  double sinLatitude = 0, cosLatitude = 1;
  double sinLongitude = 0, cosLongitude = 1;
};

// The point at `latitude` and `longitude`, in degrees, on the ellipsoid's
// surface. Its own arithmetic alone (the library's sine and cosine, a
// square root), so every system gives the same.
EarthPoint earthPoint(double latitudeDegrees, double longitudeDegrees);

// Drops points of a track while every one it drops lies within a
// tolerance of the kept segment that spans it: within the tolerance of the
// segment (not of the line through it), or, synchronized, of where the
// segment is at the dropped point's time, moving from its start to its end
// evenly in time, as a track plays. The first and the last point of each
// run of points are kept.
//
// Streaming, greedy: from the last point kept, the segment grows to the
// farthest point that can end it, the points after the last one that could
// waiting, at most kMaxWaiting, until none can: then that one is kept, and
// the points after it are taken again from it. Each point narrows the ends
// it allows to a region of constant size:
// - the cone of directions from the start within kLateral of the tolerance
//   of it, and the ends no nearer the start than it by more than the rest
//   of the tolerance allows (so that where the point lies beyond the end,
//   it is within the tolerance of the end): a path that goes back over
//   itself can stay one segment;
// - synchronized, the velocities from the start whose position at its time
//   is within the tolerance, a disc, taken as its inscribed polygon of
//   kDirections sides.
// A kept segment spans at most kMaxSpan, within which the plane touching
// its start measures to 0.2 mm; the tolerance is lessened by kMargin for
// that and for rounding.
//
// Points are numbered from 0 in the order added, whatever the runs; `keep`
// is called with the number of each point kept, in order, and a point is
// told kept as soon as it is known to be: the points after the last kept
// may wait (at most kMaxWaiting of them), the others are dropped.
//
// Used by one thread at a time; holds its memory, of constant size.
class TrackSimplifier {
 public:
  static constexpr std::size_t kMaxWaiting = 1024;
  static constexpr double kMaxSpan = 10000;  // metres
  static constexpr double kMargin = 0.0005;  // metres
  static constexpr int kDirections = 16;
  static constexpr double kLateral = 0.95;

  // Keeps points within `tolerance` metres, measured synchronized if
  // `synchronized` (then each point has a time).
  TrackSimplifier(double tolerance, bool synchronized);

  // Adds the next point of the run, at `time` (seconds, from any origin; in
  // a synchronized run, a time not later than the point before it ends the
  // run there, and begins the next with the point).
  template <typename Keep>
  void add(const EarthPoint& point, double time, Keep keep);
  // Ends the run: the points that wait are settled, its last kept. The next
  // point added begins a run.
  template <typename Keep>
  void finish(Keep keep);

 private:
  // A point in the plane that touches the ellipsoid at a point of origin:
  // metres east and north of it. The plane keeps a distance across a
  // direction from the origin within a few millionths of itself, and one
  // along it within (d/R)^2/2 for a point d from the origin: within 0.2 mm
  // over kMaxSpan.
  struct PlanePoint {
    double east = 0;
    double north = 0;
  };
  struct Waiting {
    EarthPoint at;
    double time;
    std::uint64_t number;
  };
  // The directions from the start that a point allows the segment's end,
  // and the velocities, synchronized.
  struct Allowed {
    bool constrained = false;
    double right[2] = {0, 0}, left[2] = {0, 0};  // the cone, counterclockwise
    // The farthest point from the start, squared, and the ends no nearer.
    double farthest2 = 0;
    double nearest2 = 0;
    std::array<double, kDirections> bounds{};  // of the velocities
  };

  Waiting& waiting(std::size_t i) { return waiting_[(head_ + i) % kMaxWaiting]; }
  PlanePoint toPlane(const EarthPoint& p) const;
  void startAt(const Waiting& start);
  // Takes `point` as a possible end, `valid` if it is one, and narrows what
  // the points after it may end with; false when none can any more.
  bool take(const Waiting& point, bool& valid);
  // Takes the waiting points not yet taken, keeping ends as they must be.
  template <typename Keep>
  void takeWaiting(Keep keep);
  // Keeps the farthest possible end; the points after it are taken again.
  template <typename Keep>
  void keepEnd(Keep keep);

  const double tolerance_;
  const double lateral_;  // of the cone
  const double reach_;    // beyond the end
  const bool synchronized_;
  std::uint64_t next_ = 0;
  bool running_ = false;  // a run has begun: its start is set
  Waiting start_{};
  // The start's east and north, for the plane touching it.
  double eastX_ = 0, eastY_ = 0;
  double northX_ = 0, northY_ = 0, northZ_ = 0;
  double lastTime_ = 0;  // of the last point added to the run
  // The farthest point taken that can end the segment from the start, if
  // any, and the points after it, some of them taken.
  bool hasEnd_ = false;
  Waiting end_{};
  std::array<Waiting, kMaxWaiting> waiting_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  std::size_t taken_ = 0;
  Allowed allowed_;
};

template <typename Keep>
void TrackSimplifier::add(const EarthPoint& point, double time, Keep keep) {
  const std::uint64_t number = next_++;
  if (running_ && synchronized_ && !(time > lastTime_)) finish(keep);
  lastTime_ = time;
  if (!running_) {
    running_ = true;
    startAt({point, time, number});
    keep(number);
    return;
  }
  waiting(size_++) = {point, time, number};
  takeWaiting(keep);
}

template <typename Keep>
void TrackSimplifier::takeWaiting(Keep keep) {
  while (taken_ < size_) {
    bool valid = false;
    const bool goesOn = take(waiting(taken_), valid);
    if (valid) {
      // The points up to it are within the tolerance whatever ends the
      // segment from here: they are dropped.
      end_ = waiting(taken_);
      hasEnd_ = true;
      head_ = (head_ + taken_ + 1) % kMaxWaiting;
      size_ -= taken_ + 1;
      taken_ = 0;
    } else {
      ++taken_;
    }
    if (!goesOn || taken_ == kMaxWaiting) keepEnd(keep);
  }
}

template <typename Keep>
void TrackSimplifier::finish(Keep keep) {
  if (!running_) return;
  takeWaiting(keep);
  // The last point ends the run: the ends before it are kept until it can.
  while (size_ > 0) {
    keepEnd(keep);
    takeWaiting(keep);
  }
  if (hasEnd_) keep(end_.number);
  running_ = false;
  hasEnd_ = false;
  head_ = 0;
}

template <typename Keep>
void TrackSimplifier::keepEnd(Keep keep) {
  keep(end_.number);
  startAt(end_);
}

}  // namespace orvatrace

#endif  // ORVATRACE_GEODESY_TRACK_SIMPLIFIER_H_
