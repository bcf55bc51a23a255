// The speed of the simplification alone, on one thread: a walk of a point a
// second, its coordinates as a log writes them, read as numbers and
// simplified, measured and then checked against the count of points kept.
//
// Usage: simplify_speed [POINTS [TOLERANCE]]
// Prints the points a second, the points kept, perpendicular and
// synchronized.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "convert/path_figures.h"
#include "geodesy/track_simplifier.h"

namespace {

struct Text {
  std::string latitude, longitude;
};

std::vector<Text> walk(std::size_t points) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> step(-0.5, 0.5);
  std::vector<Text> texts;
  texts.reserve(points);
  double latitude = 51.5, longitude = -0.12;
  char number[32];
  for (std::size_t i = 0; i < points; ++i) {
    latitude += step(random) * 1e-4;
    longitude += step(random) * 1.6e-4;
    Text t;
    std::snprintf(number, sizeof number, "%.7f", latitude);
    t.latitude = number;
    std::snprintf(number, sizeof number, "%.7f", longitude);
    t.longitude = number;
    texts.push_back(std::move(t));
  }
  return texts;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t points = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 5000000;
  const double tolerance = argc > 2 ? std::strtod(argv[2], nullptr) : 5;
  const std::vector<Text> texts = walk(points);
  for (const bool synchronized : {false, true}) {
    double best = 1e30;
    std::uint64_t kept = 0;
    for (int round = 0; round < 5; ++round) {
      orvatrace::TrackSimplifier simplifier(tolerance, synchronized);
      kept = 0;
      const auto keep = [&](std::uint64_t) { ++kept; };
      const auto start = std::chrono::steady_clock::now();
      double time = 0;
      for (const Text& t : texts) {
        const orvatrace::EarthPoint at = orvatrace::earthPoint(
            orvatrace::coordinateValue(t.latitude), orvatrace::coordinateValue(t.longitude));
        simplifier.add(at, time += 1, keep);
      }
      simplifier.finish(keep);
      const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
      best = std::min(best, seconds.count());
    }
    std::printf("| simplification at %g m%s, one thread | %.1f million points a second | %.1f %% "
                "kept |\n",
                tolerance, synchronized ? ", synchronized" : "", points / best / 1e6,
                100.0 * static_cast<double>(kept) / static_cast<double>(points));
  }
  return 0;
}
