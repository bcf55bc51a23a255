#include "geodesy/geodesic_distance.h"

#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <random>
#include <vector>

namespace orvatrace {
namespace {

double reference(double lat1, double lon1, double lat2, double lon2) {
  double s12 = 0;
  GeographicLib::Geodesic::WGS84().Inverse(lat1, lon1, lat2, lon2, s12);
  return s12;
}

double measured(double lat1, double lon1, double lat2, double lon2) {
  return geodesicDistance(surfacePoint(lat1, lon1), surfacePoint(lat2, lon2));
}

struct Pair {
  const char* what;
  double lat1, lon1, lat2, lon2;
};

TEST(GeodesicDistanceTest, MatchesTheReferenceOnEveryKindOfSegment) {
  const Pair pairs[] = {
      {"on the equator, short", 0, 10, 0, 10.0001},
      {"along the equator, as far as it is shortest", 0, 0, 0, 179.4},
      {"both on the equator, over a pole", 0, 0, 0, 179.9},
      {"exactly antipodal on the equator", 0, 0, 0, 180},
      {"exactly antipodal", 30, 0, -30, 180},
      {"nearly antipodal", 0.5, 0, -0.5001, 179.7},
      {"nearly antipodal, off the equator", 41.2, -3.5, -41.19, 176.6},
      {"at 60 degrees", 60, 24, 60.00005, 24.0001},
      {"at 80 degrees", 80, -40, 80.0001, -39.9996},
      {"at 89.99 degrees", 89.99, 12, 89.99, 13},
      {"around a pole", 89.999, 0, 89.999, 180},
      {"through a pole", 89.5, 0, 89.5, 180},
      {"from a pole", 90, 0, 89.99, 77},
      {"pole to pole", 90, 0, -90, 0},
      {"across the antimeridian", -17.5, 179.99995, -17.50002, -179.99997},
      {"along a meridian", -10, 5, 10, 5},
      {"a duplicate point", 51.5, -0.12, 51.5, -0.12},
      {"100 km", 45, 7, 45.5, 8.1},
      {"10,000 km", -33.9, 18.4, 40.7, -74.0},
      {"a plane segment's limit", 10, 20, 10.002, 20.002},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.what);
    EXPECT_NEAR(measured(p.lat1, p.lon1, p.lat2, p.lon2), reference(p.lat1, p.lon1, p.lat2, p.lon2),
                1e-6);
    // The distance does not depend on the order of the ends.
    EXPECT_NEAR(measured(p.lat2, p.lon2, p.lat1, p.lon1), reference(p.lat1, p.lon1, p.lat2, p.lon2),
                1e-6);
  }
}

TEST(GeodesicDistanceTest, MatchesTheReferenceOnRandomPoints) {
  std::mt19937_64 random(28);
  std::uniform_real_distribution<double> unit(0, 1);
  double worst = 0;
  for (int i = 0; i < 40000; ++i) {
    const double lat1 = 180 * unit(random) - 90, lon1 = 360 * unit(random) - 180;
    double lat2 = 180 * unit(random) - 90, lon2 = 360 * unit(random) - 180;
    if (i % 2 == 1) {
      // Nearly antipodal: the hardest to solve.
      lat2 = std::clamp(-lat1 + 0.02 * (unit(random) - 0.5), -90.0, 90.0);
      lon2 = lon1 + 180 + 2 * (unit(random) - 0.5);
    }
    worst = std::max(
        worst, std::abs(measured(lat1, lon1, lat2, lon2) - reference(lat1, lon1, lat2, lon2)));
  }
  EXPECT_LT(worst, 1e-5);
}

// Short segments go through the plane that touches the ellipsoid, or, too
// long for it or near a pole, through the geodesic: either way within a
// tenth of a nanometre a metre, and some nanometres of round-off.
TEST(GeodesicDistanceTest, ShortSegmentsAreExactToATenthOfANanometreAMetre) {
  const auto& geodesic = GeographicLib::Geodesic::WGS84();
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> unit(0, 1);
  for (const double length : {0.5, 5.0, 50.0, 130.0, 260.0, 2000.0}) {
    for (const double latitudeLimit : {60.0, 85.0, 89.9}) {
      SCOPED_TRACE(testing::Message() << length << " m within " << latitudeLimit << " degrees");
      for (int i = 0; i < 3000; ++i) {
        const double lat1 = latitudeLimit * (2 * unit(random) - 1);
        const double lon1 = 360 * unit(random) - 180;
        double lat2, lon2;
        geodesic.Direct(lat1, lon1, 360 * unit(random) - 180, length, lat2, lon2);
        const double expected = reference(lat1, lon1, lat2, lon2);
        ASSERT_NEAR(measured(lat1, lon1, lat2, lon2), expected, 1e-10 * expected + 5e-9);
      }
    }
  }
}

// A walk of five million steps of a few metres, as a long log's path: its
// length within a tenth of a millimetre plus a billionth of it.
TEST(GeodesicDistanceTest, AWalkOfFiveMillionPointsAddsUpToItsLength) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> step(-3e-5, 3e-5);
  double lat = 47.3, lon = 8.5;
  SurfacePoint before = surfacePoint(lat, lon);
  double length = 0, expected = 0;
  for (int i = 0; i < 5'000'000; ++i) {
    const double nextLat = lat + step(random), nextLon = lon + step(random);
    const SurfacePoint next = surfacePoint(nextLat, nextLon);
    length += geodesicDistance(before, next);
    expected += reference(lat, lon, nextLat, nextLon);
    before = next;
    lat = nextLat;
    lon = nextLon;
  }
  EXPECT_NEAR(length, expected, 1e-4 + 1e-9 * expected);
}

}  // namespace
}  // namespace orvatrace
