#include "kml/path_statistics.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace orvatrace {
namespace {

class Text {
 public:
  explicit Text(char* out) : begin_(out), end_(out) {}
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }

  Text& operator<<(std::string_view text) {
    std::memcpy(end_, text.data(), text.size());
    end_ += text.size();
    return *this;
  }
  Text& whole(std::uint64_t value) {
    end_ = std::to_chars(end_, begin_ + kMaxStatisticsText, value).ptr;
    return *this;
  }
  // `value`, not negative, with `decimals` decimals, the last rounded half
  // up (from the double, the same on every system); past 10^15 (no real
  // path's figure) as to_chars rounds it.
  Text& fixed(double value, int decimals) {
    double scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    if (!(value * scale < 1e15)) {
      end_ = std::to_chars(end_, begin_ + kMaxStatisticsText, value, std::chars_format::fixed,
                           decimals)
                 .ptr;
      return *this;
    }
    std::uint64_t scaled = static_cast<std::uint64_t>(std::floor(value * scale + 0.5));
    const std::uint64_t unit = static_cast<std::uint64_t>(scale);
    whole(scaled / unit);
    if (decimals > 0) {
      *end_++ = '.';
      scaled %= unit;
      for (int i = decimals - 1; i >= 0; --i) {
        end_[i] = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
      }
      end_ += decimals;
    }
    return *this;
  }
  // An exact sum with `decimals` decimals (at most 9), the last rounded
  // half up from the exact value.
  template <std::uint32_t Units>
  Text& exact(const ExactSum<Units>& sum, int decimals) {
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const std::uint64_t scaled = std::uint64_t{sum.part} * scale;
    std::uint64_t fraction = scaled / Units;
    std::uint64_t whole = sum.whole;
    if (2 * (scaled % Units) >= Units) ++fraction;
    if (fraction == scale) {
      ++whole;
      fraction = 0;
    }
    this->whole(whole);
    *end_++ = '.';
    for (int i = decimals - 1; i >= 0; --i) {
      end_[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    end_ += decimals;
    return *this;
  }
  // Hundredths of a metre, exactly.
  Text& hundredths(std::int64_t value) {
    if (value < 0) *end_++ = '-';
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    whole(magnitude / 100);
    *end_++ = '.';
    *end_++ = static_cast<char>('0' + magnitude / 10 % 10);
    *end_++ = static_cast<char>('0' + magnitude % 10);
    return *this;
  }
  // A duration as H:MM:SS, to the nearest second.
  Text& clock(const ExactSum<kBillion>& duration) {
    const std::uint64_t seconds = duration.whole + (duration.part >= kBillion / 2 ? 1 : 0);
    whole(seconds / 3600);
    twoDigits(':', seconds / 60 % 60);
    twoDigits(':', seconds % 60);
    return *this;
  }

 private:
  void twoDigits(char before, std::uint64_t value) {
    *end_++ = before;
    *end_++ = static_cast<char>('0' + value / 10);
    *end_++ = static_cast<char>('0' + value % 10);
  }

  char* begin_;
  char* end_;
};

struct UnitsText {
  double metresPerDistance;
  std::string_view distance;
  double speedPerMetreASecond;
  std::string_view speed;
  double metresPerHeight;
  std::string_view height;
};

UnitsText unitsText(StatisticsUnits units) {
  switch (units) {
    case StatisticsUnits::Imperial:
      return {1609.344, " mi", 1 / 0.44704, " mph", 0.3048, " ft"};
    case StatisticsUnits::Nautical:
      return {1852, " NM", 3600.0 / 1852, " kn", 1, " m"};
    case StatisticsUnits::Metric:
      break;
  }
  return {1000, " km", 3.6, " km/h", 1, " m"};
}

bool hasAverageSpeed(const PathStatistics& s) { return s.timed && s.duration.any(); }
bool hasMovingSpeed(const PathStatistics& s) { return s.timed && s.movingTime.any(); }
double averageSpeed(const PathStatistics& s) { return s.distance.value() / s.duration.value(); }
double movingSpeed(const PathStatistics& s) {
  return s.movingDistance.value() / s.movingTime.value();
}

}  // namespace

std::size_t statisticsLine(const PathStatistics& s, StatisticsUnits units, char* out) {
  const UnitsText u = unitsText(units);
  Text text(out);
  text << ": ";
  text.fixed(s.distance.value() / u.metresPerDistance, 2) << u.distance;
  if (s.timed) {
    text << ", ";
    text.clock(s.duration) << " (moving ";
    text.clock(s.movingTime) << ")";
  }
  if (hasAverageSpeed(s)) {
    text << ", ";
    text.fixed(averageSpeed(s) * u.speedPerMetreASecond, 1) << u.speed << " average";
  }
  if (s.topSpeed >= 0) {
    text << ", ";
    text.fixed(s.topSpeed * u.speedPerMetreASecond, 1) << u.speed << " top";
  }
  if (s.altitudes) {
    text << ", +";
    text.fixed(s.climb.value() / u.metresPerHeight, 0) << u.height << " / -";
    text.fixed(s.descent.value() / u.metresPerHeight, 0) << u.height;
  }
  return text.size();
}

std::size_t statisticsFields(const PathStatistics& s, char* out) {
  Text text(out);
  const auto open = [&](std::string_view name) -> Text& {
    return text << "<SimpleData name=\"" << name << "\">";
  };
  constexpr std::string_view close = "</SimpleData>";
  open("points").whole(s.points) << close;
  open("distance_m").exact(s.distance, 4) << close;
  if (s.altitudes) {
    open("min_altitude_m").hundredths(s.lowest) << close;
    open("max_altitude_m").hundredths(s.highest) << close;
    open("climb_m").exact(s.climb, 4) << close;
    open("descent_m").exact(s.descent, 4) << close;
  }
  if (s.timed) {
    open("duration_s").exact(s.duration, 3) << close;
    open("moving_time_s").exact(s.movingTime, 3) << close;
  }
  if (hasAverageSpeed(s)) open("average_speed_mps").fixed(averageSpeed(s), 4) << close;
  if (hasMovingSpeed(s)) open("moving_speed_mps").fixed(movingSpeed(s), 4) << close;
  if (s.topSpeed >= 0) open("top_speed_mps").fixed(s.topSpeed, 4) << close;
  return text.size();
}

}  // namespace orvatrace
