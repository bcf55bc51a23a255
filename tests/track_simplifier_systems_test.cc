#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "geodesy/track_simplifier.h"

namespace orvatrace {
namespace {

// The points a simplifier keeps of a walk made of integer steps in
// degrees (no library function, so that every system makes the same
// walk), as a count and a hash of their numbers: the same on every system,
// as the simplifier's arithmetic is its own.
struct Kept {
  std::size_t count = 0;
  std::uint64_t hash = 14695981039346656037u;
  bool operator==(const Kept&) const = default;
};

Kept keptOfWalk(std::uint32_t seed, double latitude, double longitude, double tolerance,
                bool synchronized) {
  TrackSimplifier simplifier(tolerance, synchronized);
  Kept kept;
  const auto keep = [&](std::uint64_t number) {
    ++kept.count;
    kept.hash = (kept.hash ^ number) * 1099511628211u;
  };
  std::uint32_t random = seed;
  const auto next = [&random] {
    random = random * 1103515245u + 12345u;
    return static_cast<int>((random >> 16) % 1001) - 500;
  };
  double time = 0;
  for (int i = 0; i < 20000; ++i) {
    latitude += next() * 1e-7;
    longitude += next() * 1.6e-7 + 2e-5;
    if (longitude > 180) longitude -= 360;
    time += 1 + (i % 7 == 0 ? 0.5 : 0);
    simplifier.add(earthPoint(latitude, longitude), time, keep);
  }
  simplifier.finish(keep);
  return kept;
}

TEST(TrackSimplifierSystemsTest, KeepsTheSamePointsOnEverySystem) {
  const struct {
    std::uint32_t seed;
    double latitude, longitude, tolerance;
    bool synchronized;
    Kept kept;
  } cases[] = {
      {1, 51.5, -0.12, 5, false, {3479, 12838109079099383758u}},
      {2, 51.5, -0.12, 1, true, {18460, 8933596081070264757u}},
      {3, -17.5, 179.99, 2, false, {12911, 1818113002001246763u}},
      {4, 89.9, 10, 10, true, {894, 14208485081394034418u}},
  };
  for (const auto& c : cases) {
    const Kept kept = keptOfWalk(c.seed, c.latitude, c.longitude, c.tolerance, c.synchronized);
    EXPECT_EQ(kept, c.kept) << c.seed;
  }
}

}  // namespace
}  // namespace orvatrace
