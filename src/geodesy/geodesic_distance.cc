#include "geodesy/geodesic_distance.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvatrace {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kA = kWgs84Radius;
constexpr double kF = kWgs84Flattening;
constexpr double kB = kA * (1 - kF);
constexpr double kE2 = kF * (2 - kF);          // first eccentricity, squared
constexpr double kSecondE2 = kE2 / (1 - kE2);  // second eccentricity, squared

// --- The plane that touches the ellipsoid midway --------------------------

// A segment is measured in the plane when its ends lie within kPlaneSpan
// radians of each other in longitude and within kPlaneSpan times the
// cosine of the latitude in latitude, and within 85 degrees of the
// equator. The plane's error grows as the cube of the length and, near a
// pole, as the square of the tangent of the latitude: the span that shrinks
// with the cosine keeps it below 2e-10 of the length, 0.2 nm a metre (a
// span of some 250 m at the equator, 130 m at 60 degrees).
constexpr double kPlaneSpan = 4e-5;
constexpr double kPlaneCosLatitudeLimit = 0.0872;  // 85 degrees
constexpr double kRadiansPerDegree = kPi / 180;

// sin and cos of half the latitude's step, a small angle, by their series.
inline void smallAngle(double x, double& s, double& c) {
  const double x2 = x * x;
  s = x * (1 - x2 / 6 * (1 - x2 / 20));
  c = 1 - x2 / 2 * (1 - x2 / 12);
}

// --- The geodesic ----------------------------------------------------------

// cos(k pi / 32) for k from 0 to 16, as a double holds them: the samples
// below are built of them, so that every system computes the same.
constexpr std::array<double, 17> kCosThirtySeconds = {1.0,
                                                      0.9951847266721969,
                                                      0.9807852804032304,
                                                      0.9569403357322088,
                                                      0.9238795325112867,
                                                      0.881921264348355,
                                                      0.8314696123025452,
                                                      0.773010453362737,
                                                      0.7071067811865476,
                                                      0.6343932841636455,
                                                      0.5555702330196023,
                                                      0.4713967368259978,
                                                      0.38268343236508984,
                                                      0.29028467725446233,
                                                      0.19509032201612833,
                                                      0.09801714032956077,
                                                      0.0};

// cos(k pi / 32) for any k >= 0.
constexpr double cosThirtySeconds(unsigned k) {
  k %= 64;
  if (k > 32) k = 64 - k;
  return k <= 16 ? kCosThirtySeconds[k] : -kCosThirtySeconds[32 - k];
}

// The integrands along a geodesic are even functions of the arc sigma on
// the auxiliary sphere, of period pi, and smooth: their Fourier series in
// cos(2 j sigma) fall off as the j-th power of a number below 0.002 (about
// a quarter of e'^2). Samples at kSamples points of a period give the
// terms below kTerms, each but for the terms from kSamples - kTerms on,
// which the samples cannot tell from it: some 1e-25 of the whole.
constexpr unsigned kSamples = 16;
constexpr unsigned kTerms = 8;

struct Samples {
  // sin^2 of the sample arcs t_m = (m + 1/2) pi / kSamples.
  std::array<double, kSamples> sinSquared{};
  // cos(2 j t_m), j the row.
  std::array<std::array<double, kSamples>, kTerms> cosines{};
};

constexpr Samples makeSamples() {
  Samples samples;
  for (unsigned m = 0; m < kSamples; ++m) {
    // 2 t_m = (2m + 1) pi / 16, 2(2m + 1) thirty-seconds of pi.
    samples.sinSquared[m] = (1 - cosThirtySeconds(2 * (2 * m + 1))) / 2;
    for (unsigned j = 0; j < kTerms; ++j) {
      samples.cosines[j][m] = cosThirtySeconds(2 * j * (2 * m + 1));
    }
  }
  return samples;
}
constexpr Samples kSampleArcs = makeSamples();

// The integral from 0 to sigma of an integrand g(sin^2 t), as
// mean * sigma + sum of terms[j] sin(2 j sigma).
struct ArcIntegral {
  double mean = 0;
  std::array<double, kTerms> terms{};  // terms[0] unused

  template <typename Integrand>
  explicit ArcIntegral(Integrand integrand) {
    std::array<double, kSamples> values;
    for (unsigned m = 0; m < kSamples; ++m) values[m] = integrand(kSampleArcs.sinSquared[m]);
    for (unsigned m = 0; m < kSamples; ++m) mean += values[m];
    mean /= kSamples;
    for (unsigned j = 1; j < kTerms; ++j) {
      double sum = 0;
      for (unsigned m = 0; m < kSamples; ++m) sum += values[m] * kSampleArcs.cosines[j][m];
      // The coefficient 2/N sum, integrated: divided by 2j.
      terms[j] = sum / (kSamples * j);
    }
  }

  // The integral from sigma1 to sigma2.
  double between(double sigma1, double sigma2) const {
    return mean * (sigma2 - sigma1) + periodic(sigma2) - periodic(sigma1);
  }

 private:
  double periodic(double sigma) const {
    const double s = std::sin(2 * sigma), c = std::cos(2 * sigma);
    // sin(2 j sigma) by the recurrence S(j+1) = 2 cos(2 sigma) S(j) - S(j-1).
    double before = 0, current = s, sum = 0;
    for (unsigned j = 1; j < kTerms; ++j) {
      sum += terms[j] * current;
      const double next = 2 * c * current - before;
      before = current;
      current = next;
    }
    return sum;
  }
};

// Two points' reduced latitudes beta (tan beta = (1 - f) tan latitude), as
// sine and cosine, arranged so that the first is the farther from the
// equator and south of it (or on it, as -0): the distance is the same.
struct ArrangedPoints {
  double sin1, cos1, sin2, cos2;
  double longitudeStep;  // within [0, pi]
};

// Where the geodesic leaving point 1 at azimuth alpha1 (from north, within
// [0, pi]) crosses point 2's latitude, going north: its arcs on the
// auxiliary sphere, from the equator crossing, and the longitude it has
// gone by then.
struct Crossing {
  double sinAlpha0 = 0;  // of the azimuth at the equator
  double k2 = 0;         // e'^2 cos^2 alpha0
  double sigma1 = 0, sigma2 = 0;
  double longitude = 0;
};

Crossing cross(const ArrangedPoints& p, double alpha1) {
  Crossing c;
  const double sinAlpha1 = std::sin(alpha1), cosAlpha1 = std::cos(alpha1);
  c.sinAlpha0 = sinAlpha1 * p.cos1;
  const double cosAlpha0 = std::hypot(cosAlpha1, sinAlpha1 * p.sin1);
  c.k2 = kSecondE2 * cosAlpha0 * cosAlpha0;
  // cos alpha2 cos beta2, northward: sqrt(cos^2 alpha1 cos^2 beta1 +
  // cos^2 beta2 - cos^2 beta1), the difference taken as a product.
  const double northward1 = cosAlpha1 * p.cos1;
  const double squared = northward1 * northward1 + (p.cos2 - p.cos1) * (p.cos2 + p.cos1);
  const double northward2 = std::sqrt(std::max(squared, 0.0));
  c.sigma1 = std::atan2(p.sin1, northward1);
  c.sigma2 = std::atan2(p.sin2, northward2);
  const double omega1 = std::atan2(c.sinAlpha0 * p.sin1, northward1);
  const double omega2 = std::atan2(c.sinAlpha0 * p.sin2, northward2);
  const double k2 = c.k2;
  const ArcIntegral longitudeLag([k2](double sinSquared) {
    return (2 - kF) / (1 + (1 - kF) * std::sqrt(1 + k2 * sinSquared));
  });
  c.longitude = omega2 - omega1 - kF * c.sinAlpha0 * longitudeLag.between(c.sigma1, c.sigma2);
  return c;
}

double lengthOf(const Crossing& c) {
  const double k2 = c.k2;
  const ArcIntegral length([k2](double sinSquared) { return std::sqrt(1 + k2 * sinSquared); });
  return kB * length.between(c.sigma1, c.sigma2);
}

// The azimuth, within [low, high], whose crossing reaches the longitude
// step: the longitude reached grows with the azimuth, so the root is
// bracketed and found by false position, with halving where that is slow.
Crossing solve(const ArrangedPoints& p, double low, double high) {
  Crossing atLow = cross(p, low), atHigh = cross(p, high);
  double missLow = atLow.longitude - p.longitudeStep;
  double missHigh = atHigh.longitude - p.longitudeStep;
  if (missLow >= 0) return atLow;
  if (missHigh <= 0) return atHigh;
  Crossing best = std::abs(missLow) < std::abs(missHigh) ? atLow : atHigh;
  double bestMiss = std::min(std::abs(missLow), std::abs(missHigh));
  bool halve = false;
  // Each step at least halves the bracket every second time: some 110
  // steps reach adjacent doubles from any bracket within [0, pi].
  for (int step = 0; step < 160; ++step) {
    double alpha =
        halve ? low + (high - low) / 2 : low - missLow * (high - low) / (missHigh - missLow);
    if (!(alpha > low && alpha < high)) alpha = low + (high - low) / 2;
    if (!(alpha > low && alpha < high)) break;  // adjacent: as close as it gets
    const double before = high - low;
    const Crossing at = cross(p, alpha);
    const double miss = at.longitude - p.longitudeStep;
    if (std::abs(miss) < bestMiss) {
      best = at;
      bestMiss = std::abs(miss);
    }
    if (miss == 0) break;
    if (miss < 0) {
      low = alpha;
      missLow = miss;
    } else {
      high = alpha;
      missHigh = miss;
    }
    halve = !halve && high - low > before / 2;
  }
  return best;
}

void reducedLatitude(double latitude, double& s, double& c) {
  s = (1 - kF) * std::sin(latitude);
  c = std::cos(latitude);
  const double h = std::hypot(s, c);
  s /= h;
  c /= h;
}

}  // namespace

// From the nearest sixteenth of pi k and the rest r, within pi/32, whose
// series to r^11 and r^12 leave some 1e-23.
void sinCos(double x, double& s, double& c) {
  constexpr double kSixteenth = kPi / 16;                   // exact: a power of two apart
  constexpr double kSixteenthRest = 7.654042494670958e-18;  // pi/16 - kSixteenth
  const double nearest = x * (16 / kPi);
  const int k = static_cast<int>(nearest + (nearest < 0 ? -0.5 : 0.5));
  const double r = (x - k * kSixteenth) - k * kSixteenthRest;
  const double r2 = r * r;
  const double sinR =
      r * (1 - r2 / 6 * (1 - r2 / 20 * (1 - r2 / 42 * (1 - r2 / 72 * (1 - r2 / 110)))));
  const double cosR =
      1 - r2 / 2 * (1 - r2 / 12 * (1 - r2 / 30 * (1 - r2 / 56 * (1 - r2 / 90 * (1 - r2 / 132)))));
  const unsigned m = static_cast<unsigned>(k + 32);    // k + 32 >= 0: the same angle mod 2 pi
  const double sinK = cosThirtySeconds(2 * (m + 24));  // sin(a) = cos(a - pi/2), cos(a + 3pi/2)
  const double cosK = cosThirtySeconds(2 * m);
  s = sinK * cosR + cosK * sinR;
  c = cosK * cosR - sinK * sinR;
}

SurfacePoint surfacePoint(double latitudeDegrees, double longitudeDegrees) {
  SurfacePoint p;
  p.latitude = latitudeDegrees;
  p.longitude = longitudeDegrees;
  sinCos(latitudeDegrees * kRadiansPerDegree, p.sinLatitude, p.cosLatitude);
  return p;
}

// The step in longitude from `from` to `to`, in degrees within [-180, 180]:
// the difference of two degree values, exact where they are close.
static double longitudeStep(double from, double to) {
  double step = to - from;
  if (step > 180) {
    step -= 360;
  } else if (step < -180) {
    step += 360;
  }
  return step;
}

double exactGeodesicDistance(double latitude1, double longitude1, double latitude2,
                             double longitude2) {
  ArrangedPoints p;
  p.longitudeStep =
      std::min(std::abs(std::remainder(longitude2 - longitude1, 360.0)), 180.0) * kRadiansPerDegree;
  reducedLatitude(latitude1 * kRadiansPerDegree, p.sin1, p.cos1);
  reducedLatitude(latitude2 * kRadiansPerDegree, p.sin2, p.cos2);
  if (std::abs(p.sin1) < std::abs(p.sin2)) {
    std::swap(p.sin1, p.sin2);
    std::swap(p.cos1, p.cos2);
  }
  if (p.sin1 > 0) {
    p.sin1 = -p.sin1;
    p.sin2 = -p.sin2;
  }
  if (p.sin1 == 0) {
    // Both on the equator: along it, up to where a geodesic over a pole is
    // shorter. Point 1 is taken as just south of it, so that a geodesic
    // leaving southward crosses it going north half a turn later.
    if (p.longitudeStep <= (1 - kF) * kPi) return kA * p.longitudeStep;
    p.sin1 = -0.0;
    p.sin2 = 0.0;
    return lengthOf(solve(p, kPi / 2, kPi));
  }
  return lengthOf(solve(p, 0, kPi));
}

double geodesicDistance(const SurfacePoint& from, const SurfacePoint& to) {
  const double latitudeStep = (to.latitude - from.latitude) * kRadiansPerDegree;
  const double lonStep = longitudeStep(from.longitude, to.longitude) * kRadiansPerDegree;
  const double cosLatitude = std::min(from.cosLatitude, to.cosLatitude);
  if (std::abs(lonStep) <= kPlaneSpan && std::abs(latitudeStep) <= kPlaneSpan * cosLatitude &&
      cosLatitude >= kPlaneCosLatitudeLimit) {
    double sinHalf, cosHalf;
    smallAngle(latitudeStep / 2, sinHalf, cosHalf);
    const double sinMid = from.sinLatitude * cosHalf + from.cosLatitude * sinHalf;
    const double cosMid = from.cosLatitude * cosHalf - from.sinLatitude * sinHalf;
    // The radii of curvature there: N across the meridian, M = N (1 - e^2)
    // / w^2 along it.
    const double w2 = 1 - kE2 * sinMid * sinMid;
    const double north = (1 - kE2) / w2 * latitudeStep;
    const double east = cosMid * lonStep;
    return kA / std::sqrt(w2) * std::sqrt(north * north + east * east);
  }
  return exactGeodesicDistance(from.latitude, from.longitude, to.latitude, to.longitude);
}

}  // namespace orvatrace
