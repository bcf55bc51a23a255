#include "geodesy/track_simplifier.h"

#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <GeographicLib/LocalCartesian.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace orvatrace {
namespace {

struct Fix {
  double latitude, longitude, time;
};

using Track = std::vector<Fix>;

const GeographicLib::Geodesic& wgs84() { return GeographicLib::Geodesic::WGS84(); }

// The distance on the ellipsoid from `p` to the geodesic from `a` to `e`,
// or, `synchronized`, to the point of it that a mover from `a` to `e` at an
// even speed reaches at `p`'s time.
double referenceDistance(const Fix& a, const Fix& e, const Fix& p, bool synchronized) {
  double s12 = 0, azimuth1 = 0, azimuth2 = 0;
  wgs84().Inverse(a.latitude, a.longitude, e.latitude, e.longitude, s12, azimuth1, azimuth2);
  const GeographicLib::GeodesicLine line = wgs84().Line(a.latitude, a.longitude, azimuth1);
  const auto distanceAt = [&](double s) {
    double latitude = 0, longitude = 0, d = 0;
    line.Position(s, latitude, longitude);
    wgs84().Inverse(latitude, longitude, p.latitude, p.longitude, d);
    return d;
  };
  if (synchronized) return distanceAt(s12 * (p.time - a.time) / (e.time - a.time));
  // The nearest of samples along the segment, then golden sections around
  // it: the distance from a point is unimodal along so short a geodesic.
  constexpr int kSamples = 64;
  int best = 0;
  for (int i = 1; i <= kSamples; ++i) {
    if (distanceAt(s12 * i / kSamples) < distanceAt(s12 * best / kSamples)) best = i;
  }
  double low = s12 * std::max(best - 1, 0) / kSamples;
  double high = s12 * std::min(best + 1, kSamples) / kSamples;
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  for (int i = 0; i < 80; ++i) {
    const double m1 = high - ratio * (high - low), m2 = low + ratio * (high - low);
    if (distanceAt(m1) < distanceAt(m2)) {
      high = m2;
    } else {
      low = m1;
    }
  }
  return std::min({distanceAt((low + high) / 2), distanceAt(0), distanceAt(s12)});
}

std::vector<std::size_t> simplified(const Track& track, double tolerance, bool synchronized) {
  TrackSimplifier simplifier(tolerance, synchronized);
  std::vector<std::size_t> kept;
  const auto keep = [&](std::uint64_t number) { kept.push_back(number); };
  for (const Fix& f : track) simplifier.add(earthPoint(f.latitude, f.longitude), f.time, keep);
  simplifier.finish(keep);
  return kept;
}

// Classic Douglas-Peucker, the distance to the segment measured in the
// plane that touches the ellipsoid at the segment's first point.
std::size_t douglasPeuckerCount(const Track& track, double tolerance) {
  std::vector<bool> kept(track.size(), false);
  kept.front() = kept.back() = true;
  std::vector<std::pair<std::size_t, std::size_t>> stack = {{0, track.size() - 1}};
  while (!stack.empty()) {
    const auto [from, to] = stack.back();
    stack.pop_back();
    if (to <= from + 1) continue;
    const GeographicLib::LocalCartesian plane(track[from].latitude, track[from].longitude, 0);
    double ex = 0, ey = 0, ez = 0;
    plane.Forward(track[to].latitude, track[to].longitude, 0, ex, ey, ez);
    double farthest = -1;
    std::size_t at = from;
    for (std::size_t i = from + 1; i < to; ++i) {
      double px = 0, py = 0, pz = 0;
      plane.Forward(track[i].latitude, track[i].longitude, 0, px, py, pz);
      const double length2 = ex * ex + ey * ey;
      const double along = length2 == 0 ? 0 : std::clamp((px * ex + py * ey) / length2, 0.0, 1.0);
      const double d = std::hypot(px - along * ex, py - along * ey);
      if (d > farthest) {
        farthest = d;
        at = i;
      }
    }
    if (farthest > tolerance) {
      kept[at] = true;
      stack.push_back({from, at});
      stack.push_back({at, to});
    }
  }
  return static_cast<std::size_t>(std::count(kept.begin(), kept.end(), true));
}

// The point `metres` east and `north` of `from`, along the plane that
// touches the ellipsoid there.
Fix moved(const Fix& from, double east, double north, double seconds) {
  const GeographicLib::LocalCartesian plane(from.latitude, from.longitude, 0);
  Fix to{0, 0, from.time + seconds};
  double height = 0;
  plane.Reverse(east, north, 0, to.latitude, to.longitude, height);
  return to;
}

// A ride of a point a second: a heading that wanders, a speed of some
// 5 m/s, the logger's noise of a metre or two; `stops` halts of a minute
// where it stands, the noise alone moving it.
Track ride(unsigned seed, std::size_t count, Fix start, bool stops) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> noise(0, 1);
  Track track;
  Fix truth = start;
  double heading = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const bool stopped = stops && i % 300 >= 240;
    heading += 0.05 * noise(random);
    const double speed = stopped ? 0 : 5 + noise(random) * 0.3;
    truth = moved(truth, speed * std::sin(heading), speed * std::cos(heading), 1);
    track.push_back(moved(truth, 1.2 * noise(random), 1.2 * noise(random), 0));
  }
  return track;
}

Track shape(std::size_t count, Fix start, double (*east)(double), double (*north)(double)) {
  Track track;
  for (std::size_t i = 0; i < count; ++i) {
    const double s = static_cast<double>(i);
    track.push_back(moved(start, east(s), north(s), s));
  }
  return track;
}

struct Row {
  std::string name;
  Track track;
  double tolerance;
};

std::vector<Row> table() {
  const Fix kent{51.2, 1.0, 0};
  std::vector<Row> rows;
  for (double t : {1.0, 5.0, 10.0}) {
    rows.push_back(
        {"noisy ride at " + std::to_string(int(t)) + " m", ride(7, 10800, kent, false), t});
  }
  rows.push_back(
      {"straight",
       shape(
           2000, kent, [](double s) { return 0.6 * s; }, [](double s) { return 0.8 * s; }),
       5});
  rows.push_back({"spiral",
                  shape(
                      3000, kent, [](double s) { return s / 4 * std::cos(s / 40); },
                      [](double s) { return s / 4 * std::sin(s / 40); }),
                  2});
  rows.push_back({"zigzag",
                  shape(
                      2000, kent, [](double s) { return s; },
                      [](double s) { return std::abs(std::fmod(s, 80) - 40); }),
                  3});
  rows.push_back({"back over itself",
                  shape(
                      2400, kent, [](double s) { return std::abs(std::fmod(s, 400) - 200) * 3; },
                      [](double s) { return 0.2 * std::sin(s / 7); }),
                  1});
  rows.push_back({"stops", ride(11, 6000, kent, true), 5});
  rows.push_back({"across the antimeridian", ride(13, 3000, Fix{-17.5, 179.9, 0}, false), 5});
  rows.push_back({"near a pole", ride(17, 3000, Fix{89.95, 30, 0}, false), 5});
  Track duplicates;
  for (const Fix& f : ride(19, 2000, kent, false)) {
    for (int copy = 0; copy < 3; ++copy)
      duplicates.push_back({f.latitude, f.longitude, f.time + copy * 0.25});
  }
  rows.push_back({"duplicate points", duplicates, 5});
  return rows;
}

// Every dropped point within the tolerance of the kept segment that spans
// it, by GeographicLib's geodesics; the ends kept.
void expectWithinTolerance(const Track& track, const std::vector<std::size_t>& kept,
                           double tolerance, bool synchronized) {
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.front(), 0u);
  EXPECT_EQ(kept.back(), track.size() - 1);
  double worst = 0;
  for (std::size_t k = 1; k < kept.size(); ++k) {
    ASSERT_LT(kept[k - 1], kept[k]);
    for (std::size_t i = kept[k - 1] + 1; i < kept[k]; ++i) {
      worst = std::max(
          worst, referenceDistance(track[kept[k - 1]], track[kept[k]], track[i], synchronized));
    }
  }
  EXPECT_LE(worst, tolerance);
}

TEST(TrackSimplifierTest, DropsOnlyPointsWithinTheToleranceOfTheirSegment) {
  for (const Row& row : table()) {
    for (const bool synchronized : {false, true}) {
      SCOPED_TRACE(row.name + (synchronized ? ", synchronized" : ""));
      expectWithinTolerance(row.track, simplified(row.track, row.tolerance, synchronized),
                            row.tolerance, synchronized);
    }
  }
}

// At most 1.25 times Douglas-Peucker's points on each row, 1.10 times on
// the whole table.
TEST(TrackSimplifierTest, KeepsAboutAsFewPointsAsDouglasPeucker) {
  std::size_t ours = 0, theirs = 0;
  for (const Row& row : table()) {
    SCOPED_TRACE(row.name);
    const std::size_t count = simplified(row.track, row.tolerance, false).size();
    const std::size_t reference = douglasPeuckerCount(row.track, row.tolerance);
    std::printf("%-28s %6zu points, Douglas-Peucker %6zu: %.3f\n", row.name.c_str(), count,
                reference, static_cast<double>(count) / static_cast<double>(reference));
    EXPECT_LE(static_cast<double>(count), 1.25 * static_cast<double>(reference));
    ours += count;
    theirs += reference;
  }
  EXPECT_LE(static_cast<double>(ours), 1.10 * static_cast<double>(theirs));
}

// A tolerance within the margin keeps every point; a large one still keeps
// a point every 10 km, where the plane holds; synchronized, a time that does
// not go forward keeps the points on either side of it.
TEST(TrackSimplifierTest, KeepsWhatTheToleranceAndTheTimesCannotDrop) {
  const Track straight = shape(
      3000, Fix{48.0, 2.0, 0}, [](double s) { return 10 * s; }, [](double) { return 0.0; });
  EXPECT_EQ(simplified(straight, TrackSimplifier::kMargin, false).size(), straight.size());
  const std::vector<std::size_t> far = simplified(straight, 1000, false);
  EXPECT_EQ(far.size(), 4u);  // 30 km in spans of at most 10 km
  for (std::size_t k = 1; k < far.size(); ++k) {
    double s12 = 0;
    wgs84().Inverse(straight[far[k - 1]].latitude, straight[far[k - 1]].longitude,
                    straight[far[k]].latitude, straight[far[k]].longitude, s12);
    EXPECT_LE(s12, TrackSimplifier::kMaxSpan + 1);
  }
  Track stalled = shape(
      100, Fix{48.0, 2.0, 0}, [](double s) { return 5 * s; }, [](double) { return 0.0; });
  stalled[50].time = stalled[49].time;
  const std::vector<std::size_t> kept = simplified(stalled, 5, true);
  EXPECT_EQ(kept, (std::vector<std::size_t>{0, 49, 50, 99}));
  expectWithinTolerance(stalled, kept, 5, true);
}

}  // namespace
}  // namespace orvatrace
