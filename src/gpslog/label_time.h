#ifndef ORVATRACE_GPSLOG_LABEL_TIME_H_
#define ORVATRACE_GPSLOG_LABEL_TIME_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gpslog/time_zone.h"

namespace orvatrace {

// A moment read from a point's labels, in UTC.
struct LabelTime {
  // Longest fraction of a second kept; a label with more digits is no time.
  static constexpr std::size_t kMaxFractionDigits = 40;
  // "YYYY-MM-DDThh:mm:ss", a point, the fraction and "Z".
  static constexpr std::size_t kMaxTextSize = 19 + 1 + kMaxFractionDigits + 1;

  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
  // The fraction's digits as the label writes them, none when it has none.
  std::array<char, kMaxFractionDigits> fraction{};
  std::size_t fractionSize = 0;
  bool zoneGiven = false;  // the labels named their zone (or Z)
  // By a time zone's rules (LabelTimeReader with a zone): a local time that
  // the change of the clocks repeats, its later instant too; or, when the
  // labels are no valid time, whether only because the change skips it.
  bool repeated = false;
  std::int64_t laterSeconds = 0;
  bool skipped = false;

  std::string_view fractionDigits() const { return {fraction.data(), fractionSize}; }
};

// -1, 0 or 1 as `a` is earlier than, the same as or later than `b`.
int compareTimes(const LabelTime& a, const LabelTime& b);
// Whether `later` is more than `seconds` after `earlier`, to the last digit
// of their fractions.
bool isMoreThanAfter(const LabelTime& later, const LabelTime& earlier, std::int64_t seconds);

// The kept times of a path: its points' valid times in log order, but for
// each one earlier than the latest kept before it, which has gone backward
// and is not kept. The first kept is the path's first valid time; the
// latest kept is the latest of all its valid times so far, so that a span
// from the first to the latest never ends before it begins. Whatever is
// told of a path's times is told of its kept times.
class KeptTimes {
 public:
  // Keeps `time` unless it is earlier than latest(); returns whether it did.
  bool keep(const LabelTime& time) {
    if (!any_) {
      any_ = true;
      first_ = time;
    } else if (compareTimes(time, latest_) < 0) {
      return false;
    }
    latest_ = time;
    return true;
  }
  // Whether a time is kept; first() and latest() tell only then.
  bool any() const { return any_; }
  const LabelTime& first() const { return first_; }
  const LabelTime& latest() const { return latest_; }
  void clear() { any_ = false; }

  // A path read in parts: whether `later`, the times kept of the points
  // after these as if none were kept before them, are the times that these
  // would go on to keep of those points. They are exactly when `later` has
  // none or its first is not earlier than latest(), which these would not
  // keep otherwise.
  bool canJoin(const KeptTimes& later) const {
    return !any_ || !later.any_ || compareTimes(later.first_, latest_) >= 0;
  }
  // Goes on with `later`, which canJoin(): as if keep() had been given
  // each of its points.
  void join(const KeptTimes& later) {
    if (!later.any_) return;
    if (!any_) first_ = later.first_;
    any_ = true;
    latest_ = later.latest_;
  }

 private:
  bool any_ = false;
  LabelTime first_;
  LabelTime latest_;
};

// Writes `time` as "YYYY-MM-DDThh:mm:ss[.fraction]Z" to `out`, which has room
// for LabelTime::kMaxTextSize bytes; returns the bytes written. Keeps the
// date of the last day written, so that the points of one day share its
// conversion.
class UtcText {
 public:
  std::size_t write(const LabelTime& time, char* out);

 private:
  std::int64_t day_ = INT64_MIN;
  std::array<char, 11> dateText_{};  // "YYYY-MM-DDT"
};

// A `--time-format`: the labels joined by one space, read by a small
// strptime-like language. %Y (four digits), %y (two: 69-99 are 1969-1999,
// 00-68 2000-2068), %m, %d, %H, %M, %S (two digits each; %S with an optional
// fraction, a point and digits), %z (Z, +hh:mm, +hhmm or +hh, or with -), %%
// (a per cent sign); any other character stands for itself. The year, month,
// day, hour and minute must each be read once; the seconds are 0 when %S is
// not given. The whole of the joined labels must be read, or the whole of
// the first label.
class TimeFormat {
 public:
  // The default forms, no format given.
  TimeFormat() = default;

  // Compiles `format`. Returns false, with `error` telling what is wrong,
  // when it is no format; `*this` is then unchanged.
  bool compile(std::string_view format, std::string& error);

  bool given() const { return stepCount_ > 0; }

 private:
  friend class LabelTimeReader;
  enum class Step : char { Literal, Year, ShortYear, Month, Day, Hour, Minute, Second, Zone };
  static constexpr std::size_t kMaxSteps = 64;
  std::array<Step, kMaxSteps> steps_{};
  std::array<char, kMaxSteps> literals_{};
  std::size_t stepCount_ = 0;
};

// Reads the time of a point's labels. Without a format: a date in the first
// label, YYYY-MM-DD, YYYYMMDD or DD.MM.YYYY, and a time in the second,
// hh:mm:ss or hhmmss with an optional fraction and an optional zone (Z,
// +hh:mm, +hhmm, +hh, or with -); or the same date and time joined by a T,
// the whole in the first label (ISO 8601), the second label then unread.
// Labels without a zone are at the offset given (UTC unless told), or by
// the rules of a time zone: a local time that a change of the clocks
// repeats is read as its earlier instant (LabelTime::repeated tells the
// later), one that it skips is no time (LabelTime::skipped). Dates
// and times are checked: the 30th of February, hour 24 and second 60 are no
// times. The years run from 0001: labels of the year 0000 are no time,
// whatever their offset. Times out of the years 0001 to 9999 in UTC, where
// the offset carries labels of the year 0001 or 9999, are none either.
//
// Allocates nothing; may be used by one thread at a time, or copied.
class LabelTimeReader {
 public:
  // Labels without a zone are at `offsetMinutes`, or by the rules of
  // `zone`, borrowed, if given.
  explicit LabelTimeReader(const TimeFormat& format = TimeFormat(), int offsetMinutes = 0,
                           const TimeZoneRules* zone = nullptr)
      : format_(format), offsetMinutes_(offsetMinutes), zone_(zone) {}

  // Fills `time` and returns true when the labels hold a valid time.
  bool read(std::string_view label1, std::string_view label2, LabelTime& time) const;

  // Reads an offset from UTC in one of the zone forms (Z, +hh:mm, +hhmm,
  // +hh, or with -), the whole text, as minutes east of UTC.
  static bool readOffset(std::string_view text, int& minutes);

 private:
  bool readWithFormat(std::string_view label1, std::string_view label2, LabelTime& time) const;

  TimeFormat format_;
  int offsetMinutes_;
  LocalTimes zone_;  // none unless given
};

}  // namespace orvatrace

#endif  // ORVATRACE_GPSLOG_LABEL_TIME_H_
