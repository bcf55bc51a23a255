#ifndef ORVATRACE_GEODESY_GEODESIC_DISTANCE_H_
#define ORVATRACE_GEODESY_GEODESIC_DISTANCE_H_

namespace orvatrace {

// The WGS84 ellipsoid.
inline constexpr double kWgs84Radius = 6378137.0;              // a, metres
inline constexpr double kWgs84Flattening = 1 / 298.257223563;  // f

// A point on the ellipsoid, with what the distances from it need of its
// latitude, worked out once: a point of a track is the end of one segment
// and the start of the next.
struct SurfacePoint {
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees
  double sinLatitude = 0;
  double cosLatitude = 1;
};

// The point at `latitude` and `longitude`, in degrees (latitude within 90).
SurfacePoint surfacePoint(double latitudeDegrees, double longitudeDegrees);

// The sine and cosine of an angle within 2 pi, in radians. Its own
// arithmetic alone, so every system gives the same.
void sinCos(double radians, double& sine, double& cosine);

// The length in metres of the shortest path on the ellipsoid between `from`
// and `to` (the geodesic distance): within some nanometres of it (and 2e-10
// of a short segment's length), some micrometres for nearly antipodal
// points, where the azimuth that reaches the other point is ill-conditioned. A short segment away
// from the poles is measured in the plane that touches the ellipsoid midway (with the ellipsoid's
// radii of curvature there), within 2e-10 of its length (0.2 nm a metre) for it; any other by the
// geodesic itself (exactGeodesicDistance). Steps are taken as differences of degrees, exact for
// near points.
//
// Pure: any thread may call it. The same points give the same distance,
// whatever segments they belong to.
double geodesicDistance(const SurfacePoint& from, const SurfacePoint& to);

// The geodesic distance solved on the auxiliary sphere, for any two points:
// the azimuth at `from` that reaches `to`'s longitude is found by
// bracketing (the longitude reached grows with the azimuth once the points
// are arranged so), and the distance is integrated along it. Latitudes and
// longitudes in degrees.
double exactGeodesicDistance(double latitude1, double longitude1, double latitude2,
                             double longitude2);

}  // namespace orvatrace

#endif  // ORVATRACE_GEODESY_GEODESIC_DISTANCE_H_
