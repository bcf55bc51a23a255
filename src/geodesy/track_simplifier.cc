#include "geodesy/track_simplifier.h"

#include <algorithm>
#include <cmath>

#include "geodesy/geodesic_distance.h"

namespace orvatrace {
namespace {

constexpr double kE2 = kWgs84Flattening * (2 - kWgs84Flattening);
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;

// The unit normals of the polygon of kDirections sides, a sixteenth of a
// turn apart, and its apothem in the circle it is inscribed in.
constexpr double kC1 = 0.9238795325112867;   // cos(pi/8)
constexpr double kC2 = 0.7071067811865476;   // cos(pi/4)
constexpr double kC3 = 0.38268343236508984;  // cos(3pi/8)
constexpr double kNormals[TrackSimplifier::kDirections][2] = {
    {1, 0},      {kC1, kC3},  {kC2, kC2},  {kC3, kC1},   {0, 1},       {-kC3, kC1},
    {-kC2, kC2}, {-kC1, kC3}, {-1, 0},     {-kC1, -kC3}, {-kC2, -kC2}, {-kC3, -kC1},
    {0, -1},     {kC3, -kC1}, {kC2, -kC2}, {kC1, -kC3}};
constexpr double kApothem = 0.9807852804032304;  // cos(pi/16)

double cross(const double a[2], const double b[2]) { return a[0] * b[1] - a[1] * b[0]; }

// Whether direction `v` lies in the arc from `right` counterclockwise to
// `left`, of less than half a turn.
bool inArc(const double v[2], const double right[2], const double left[2]) {
  return cross(right, v) >= 0 && cross(v, left) >= 0;
}

// The sine and cosine of every whole degree from -180 to 180.
struct WholeDegrees {
  double sine[361];
  double cosine[361];
};

WholeDegrees makeWholeDegrees() {
  WholeDegrees table;
  for (int k = -180; k <= 180; ++k) {
    sinCos(k * kRadiansPerDegree, table.sine[k + 180], table.cosine[k + 180]);
  }
  return table;
}

const WholeDegrees kWholeDegrees = makeWholeDegrees();

// The sine and cosine of an angle within 180 degrees, from those of the
// nearest whole degree and of the rest, within half a degree, whose series
// to r^7 and r^8 leave some 1e-24.
void sinCosDegrees(double degrees, double& s, double& c) {
  const int k = static_cast<int>(degrees + (degrees < 0 ? -0.5 : 0.5));
  const double r = (degrees - k) * kRadiansPerDegree;
  const double r2 = r * r;
  const double sinR = r * (1 - r2 / 6 * (1 - r2 / 20 * (1 - r2 / 42)));
  const double cosR = 1 - r2 / 2 * (1 - r2 / 12 * (1 - r2 / 30 * (1 - r2 / 56)));
  const double sinK = kWholeDegrees.sine[k + 180], cosK = kWholeDegrees.cosine[k + 180];
  s = sinK * cosR + cosK * sinR;
  c = cosK * cosR - sinK * sinR;
}

}  // namespace

EarthPoint earthPoint(double latitudeDegrees, double longitudeDegrees) {
  EarthPoint p;
  sinCosDegrees(latitudeDegrees, p.sinLatitude, p.cosLatitude);
  sinCosDegrees(longitudeDegrees, p.sinLongitude, p.cosLongitude);
  const double n = kWgs84Radius / std::sqrt(1 - kE2 * p.sinLatitude * p.sinLatitude);
  p.x = n * p.cosLatitude * p.cosLongitude;
  p.y = n * p.cosLatitude * p.sinLongitude;
  p.z = n * (1 - kE2) * p.sinLatitude;
  return p;
}

TrackSimplifier::TrackSimplifier(double tolerance, bool synchronized)
    : tolerance_(tolerance - kMargin),
      lateral_(kLateral * tolerance_),
      reach_(std::sqrt(1 - kLateral * kLateral) * tolerance_),
      synchronized_(synchronized) {}

TrackSimplifier::PlanePoint TrackSimplifier::toPlane(const EarthPoint& p) const {
  const double dx = p.x - start_.at.x, dy = p.y - start_.at.y, dz = p.z - start_.at.z;
  return {eastX_ * dx + eastY_ * dy, northX_ * dx + northY_ * dy + northZ_ * dz};
}

void TrackSimplifier::startAt(const Waiting& start) {
  start_ = start;
  const EarthPoint& a = start.at;
  eastX_ = -a.sinLongitude;
  eastY_ = a.cosLongitude;
  northX_ = -a.sinLatitude * a.cosLongitude;
  northY_ = -a.sinLatitude * a.sinLongitude;
  northZ_ = a.cosLatitude;
  taken_ = 0;
  hasEnd_ = false;
  allowed_.constrained = false;
  allowed_.farthest2 = allowed_.nearest2 = 0;
}

bool TrackSimplifier::take(const Waiting& point, bool& valid) {
  const PlanePoint q = toPlane(point.at);
  const double v[2] = {q.east, q.north};
  const double d2 = v[0] * v[0] + v[1] * v[1];
  Allowed& a = allowed_;
  // A tolerance below the margin keeps every point; the first point after
  // the start ends a segment of no other, however long.
  if (tolerance_ <= 0 || d2 > kMaxSpan * kMaxSpan) {
    valid = !hasEnd_;
    return false;
  }
  if (!synchronized_) {
    // Within the cone, a point that lies beyond the end by at most the
    // reach is within the tolerance of it.
    valid = !a.constrained || (d2 >= a.nearest2 && inArc(v, a.right, a.left));
    // A point near the start is within the tolerance of any segment from
    // there; one farther allows the directions within the lateral
    // tolerance of it.
    const double t2 = lateral_ * lateral_;
    if (d2 <= t2) return true;
    // The directions a lateral tolerance from it, scaled by its distance.
    const double w = std::sqrt(d2 - t2), t = lateral_;
    const double right[2] = {v[0] * w + v[1] * t, v[1] * w - v[0] * t};
    const double left[2] = {v[0] * w - v[1] * t, v[1] * w + v[0] * t};
    if (d2 > a.farthest2) {
      a.farthest2 = d2;
      const double nearest = std::sqrt(d2) - reach_;
      a.nearest2 = nearest > 0 ? nearest * nearest : 0;
    }
    if (!a.constrained) {
      a.constrained = true;
      std::copy(right, right + 2, a.right);
      std::copy(left, left + 2, a.left);
      return true;
    }
    // Two arcs of less than half a turn meet in one arc, or none: it begins
    // where one begins inside the other, and ends likewise.
    const bool rightInside = inArc(right, a.right, a.left);
    const bool leftInside = inArc(left, a.right, a.left);
    if (!rightInside && !inArc(a.right, right, left)) return false;
    if (!leftInside && !inArc(a.left, right, left)) return false;
    if (rightInside) std::copy(right, right + 2, a.right);
    if (leftInside) std::copy(left, left + 2, a.left);
    return true;
  }
  const double elapsed = point.time - start_.time;
  const double velocity[2] = {v[0] / elapsed, v[1] / elapsed};
  valid = true;
  if (a.constrained) {
    for (int k = 0; k < kDirections; ++k) {
      valid = valid && kNormals[k][0] * velocity[0] + kNormals[k][1] * velocity[1] <= a.bounds[k];
    }
  }
  // The velocities that take the segment within the tolerance of the point
  // at its time: a disc, taken as its inscribed polygon.
  const double reach = tolerance_ / elapsed * kApothem;
  for (int k = 0; k < kDirections; ++k) {
    const double bound = kNormals[k][0] * velocity[0] + kNormals[k][1] * velocity[1] + reach;
    a.bounds[k] = a.constrained ? std::min(a.bounds[k], bound) : bound;
  }
  a.constrained = true;
  for (int k = 0; k < kDirections / 2; ++k) {
    if (a.bounds[k] + a.bounds[k + kDirections / 2] < 0) return false;
  }
  return true;
}

}  // namespace orvatrace
