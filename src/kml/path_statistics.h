#ifndef ORVATRACE_KML_PATH_STATISTICS_H_
#define ORVATRACE_KML_PATH_STATISTICS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/exact_sum.h"

namespace orvatrace {

// The units of a path's readable figures: km, km/h and m; mi, mph and ft;
// NM, kn and m. Its fields are in SI units whatever these are.
enum class StatisticsUnits { Metric, Imperial, Nautical };

// The figures of one path, as a conversion counted them, exactly where they
// are sums: what its Placemark tells of it.
struct PathStatistics {
  std::uint64_t points = 0;
  ExactSum<kBillion> distance;  // metres
  // Whether a point's altitude counts, and the lowest and the highest, in
  // hundredths of a metre.
  bool altitudes = false;
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
  ExactSum<200> climb;  // metres
  ExactSum<200> descent;
  // Whether a time is kept; then the time from the first to the latest, the
  // time and the distance of the moving segments, and the top speed
  // (metres a second), below 0 when no pair of points told one.
  bool timed = false;
  ExactSum<kBillion> duration;  // seconds
  ExactSum<kBillion> movingTime;
  ExactSum<kBillion> movingDistance;  // metres
  double topSpeed = -1;
};

// The longest text of statisticsLine or statisticsFields.
inline constexpr std::size_t kMaxStatisticsText = 1024;

// The readable figures that follow a path's number in its description,
// ": 12.35 km, 1:02:03 (moving 0:58:10), 11.9 km/h average, 35.2 km/h top,
// +345 m / -320 m", those that exist, in `units`. Written to `out`, which
// has room for kMaxStatisticsText bytes; returns the bytes written.
std::size_t statisticsLine(const PathStatistics& statistics, StatisticsUnits units, char* out);

// The SimpleData elements of a path's SchemaData, those that exist, in the
// schema's order. Written as statisticsLine writes.
std::size_t statisticsFields(const PathStatistics& statistics, char* out);

}  // namespace orvatrace

#endif  // ORVATRACE_KML_PATH_STATISTICS_H_
