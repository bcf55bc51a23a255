#include "gpslog/label_time.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/ascii.h"

namespace orvatrace {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// The days from 1970-01-01 to the first and past the last day written.
constexpr std::int64_t kFirstDay =
    std::chrono::sys_days(std::chrono::year(1) / 1 / 1).time_since_epoch().count();
constexpr std::int64_t kEndDay =
    std::chrono::sys_days(std::chrono::year(10000) / 1 / 1).time_since_epoch().count();

// One label, or both joined by one space, read a byte at a time.
class OneLabel {
 public:
  explicit OneLabel(std::string_view text) : text_(text) {}
  std::size_t size() const { return text_.size(); }
  char at(std::size_t i) const { return text_[i]; }

 private:
  std::string_view text_;
};

class JoinedLabels {
 public:
  JoinedLabels(std::string_view label1, std::string_view label2)
      : first_(label1), second_(label2) {}
  std::size_t size() const { return first_.size() + 1 + second_.size(); }
  std::size_t firstSize() const { return first_.size(); }
  char at(std::size_t i) const {
    if (i < first_.size()) return first_[i];
    if (i == first_.size()) return ' ';
    return second_[i - first_.size() - 1];
  }

 private:
  std::string_view first_;
  std::string_view second_;
};

// The fields of a date and time as the labels write them.
struct Fields {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool zoneGiven = false;
  int zoneMinutes = 0;
};

// Reading a text from a place on; every read moves on only when it succeeds.
template <typename Text>
class Cursor {
 public:
  explicit Cursor(const Text& text, std::size_t at = 0) : text_(&text), at_(at) {}

  std::size_t at() const { return at_; }
  // The byte `offset` on from here, or 0 past the text's end.
  char at(std::size_t offset) const {
    return at_ + offset < text_->size() ? text_->at(at_ + offset) : '\0';
  }
  bool atEnd() const { return at_ == text_->size(); }
  bool peek(char c) const { return at_ < text_->size() && text_->at(at_) == c; }

  bool literal(char c) {
    if (!peek(c)) return false;
    ++at_;
    return true;
  }

  // Exactly `count` digits as a number.
  bool number(std::size_t count, int& value) {
    if (text_->size() - at_ < count) return false;
    int result = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_->at(at_ + i);
      if (!isDigit(c)) return false;
      result = result * 10 + (c - '0');
    }
    value = result;
    at_ += count;
    return true;
  }

  // An optional fraction: a point and at least one digit, copied to `time`.
  // False when a point is not followed by a digit or the digits are too many.
  bool fraction(LabelTime& time) {
    time.fractionSize = 0;
    if (!peek('.')) return true;
    std::size_t end = at_ + 1;
    while (end < text_->size() && isDigit(text_->at(end))) ++end;
    const std::size_t size = end - at_ - 1;
    if (size == 0 || size > LabelTime::kMaxFractionDigits) return false;
    for (std::size_t i = 0; i < size; ++i) time.fraction[i] = text_->at(at_ + 1 + i);
    time.fractionSize = size;
    at_ = end;
    return true;
  }

  // A zone: Z, or a sign and hh:mm, hhmm or hh.
  bool zone(int& minutes) {
    if (literal('Z')) {
      minutes = 0;
      return true;
    }
    Cursor start = *this;
    const int sign = literal('+') ? 1 : literal('-') ? -1 : 0;
    int hours = 0, rest = 0;
    if (sign == 0 || !number(2, hours) || hours > 23) return reset(start);
    if (literal(':')) {
      if (!number(2, rest)) return reset(start);
    } else {
      number(2, rest);
    }
    if (rest > 59) return reset(start);
    minutes = sign * (hours * 60 + rest);
    return true;
  }

  // A date: YYYY-MM-DD, DD.MM.YYYY or YYYYMMDD, told apart by their third
  // and fifth bytes.
  bool date(Fields& fields) {
    const Cursor start = *this;
    const bool ok =
        at(4) == '-' ? number(4, fields.year) && literal('-') && number(2, fields.month) &&
                           literal('-') && number(2, fields.day)
        : at(2) == '.' ? number(2, fields.day) && literal('.') && number(2, fields.month) &&
                             literal('.') && number(4, fields.year)
                       : number(4, fields.year) && number(2, fields.month) && number(2, fields.day);
    return ok || reset(start);
  }

  // A time to the text's end: hh:mm:ss or hhmmss, an optional fraction and
  // an optional zone.
  bool time(Fields& fields, LabelTime& time) {
    const Cursor start = *this;
    const bool colons = number(2, fields.hour) && literal(':') && number(2, fields.minute) &&
                        literal(':') && number(2, fields.second);
    if (!colons) {
      *this = start;
      if (!(number(2, fields.hour) && number(2, fields.minute) && number(2, fields.second))) {
        return false;
      }
    }
    if (!fraction(time)) return false;
    fields.zoneGiven = !atEnd();
    if (fields.zoneGiven && !zone(fields.zoneMinutes)) return false;
    return atEnd();
  }

 private:
  bool reset(const Cursor& start) {
    at_ = start.at_;
    return false;
  }

  const Text* text_;
  std::size_t at_;
};

// Puts the fields, at `offsetMinutes` unless they name their zone, in
// `time` as UTC; false when they are no valid time.
bool settle(const Fields& fields, int offsetMinutes, const LocalTimes& zone, LabelTime& time) {
  using namespace std::chrono;
  // std::chrono counts a year 0, before the year 1; the labels' years do not.
  if (fields.year < 1) return false;
  const year_month_day date{year(fields.year), month(static_cast<unsigned>(fields.month)),
                            day(static_cast<unsigned>(fields.day))};
  if (!date.ok() || fields.hour > 23 || fields.minute > 59 || fields.second > 59) return false;
  const std::int64_t days = sys_days(date).time_since_epoch().count();
  const std::int64_t local =
      days * kSecondsPerDay + fields.hour * 3600 + fields.minute * 60 + fields.second;
  std::int64_t seconds = local;
  time.repeated = false;
  if (fields.zoneGiven || !zone.any()) {
    seconds -= std::int64_t{fields.zoneGiven ? fields.zoneMinutes : offsetMinutes} * 60;
  } else {
    const TimeZoneRules::Match match = zone.fromLocal(local);
    if (match.count == 0) {
      time.skipped = true;
      return false;
    }
    seconds = match.utc[0];
    time.repeated = match.count == 2;
    time.laterSeconds = match.utc[1];
  }
  if (seconds < kFirstDay * kSecondsPerDay || seconds >= kEndDay * kSecondsPerDay) return false;
  time.seconds = seconds;
  time.zoneGiven = fields.zoneGiven;
  return true;
}

void putTwoDigits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

// -1, 0 or 1 as the fraction of `a` is less than, the same as or more than
// that of `b`.
int compareFractions(const LabelTime& a, const LabelTime& b) {
  // Missing digits are zeros.
  const std::size_t size = std::max(a.fractionSize, b.fractionSize);
  for (std::size_t i = 0; i < size; ++i) {
    const char x = i < a.fractionSize ? a.fraction[i] : '0';
    const char y = i < b.fractionSize ? b.fraction[i] : '0';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace

int compareTimes(const LabelTime& a, const LabelTime& b) {
  if (a.seconds != b.seconds) return a.seconds < b.seconds ? -1 : 1;
  return compareFractions(a, b);
}

bool isMoreThanAfter(const LabelTime& later, const LabelTime& earlier, std::int64_t seconds) {
  // Label times lie within years 0 to 9999, far from overflowing.
  const std::int64_t apart = later.seconds - earlier.seconds;
  if (apart != seconds) return apart > seconds;
  return compareFractions(later, earlier) > 0;
}

std::size_t UtcText::write(const LabelTime& time, char* out) {
  // Whole days toward the past, so that times before 1970 keep their hours.
  std::int64_t days = time.seconds / kSecondsPerDay;
  std::int64_t secondOfDay = time.seconds % kSecondsPerDay;
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  if (days != day_) {
    using namespace std::chrono;
    const year_month_day date{sys_days(std::chrono::days(days))};
    const int year = static_cast<int>(date.year());
    putTwoDigits(dateText_.data(), year / 100);
    putTwoDigits(dateText_.data() + 2, year % 100);
    dateText_[4] = '-';
    putTwoDigits(dateText_.data() + 5, static_cast<int>(static_cast<unsigned>(date.month())));
    dateText_[7] = '-';
    putTwoDigits(dateText_.data() + 8, static_cast<int>(static_cast<unsigned>(date.day())));
    dateText_[10] = 'T';
    day_ = days;
  }
  char* p = out;
  std::memcpy(p, dateText_.data(), dateText_.size());
  p += dateText_.size();
  const int second = static_cast<int>(secondOfDay);
  putTwoDigits(p, second / 3600);
  p[2] = ':';
  putTwoDigits(p + 3, second / 60 % 60);
  p[5] = ':';
  putTwoDigits(p + 6, second % 60);
  p += 8;
  if (time.fractionSize > 0) {
    *p++ = '.';
    std::memcpy(p, time.fraction.data(), time.fractionSize);
    p += time.fractionSize;
  }
  *p++ = 'Z';
  return static_cast<std::size_t>(p - out);
}

bool TimeFormat::compile(std::string_view format, std::string& error) {
  TimeFormat compiled;
  // Which fields the format reads: year, month, day, hour, minute, second, zone.
  bool seen[7] = {};
  const auto field = [&](int which, Step step) {
    if (seen[which]) {
      error = "a field is read twice";
      return false;
    }
    seen[which] = true;
    compiled.steps_[compiled.stepCount_++] = step;
    return true;
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (compiled.stepCount_ == kMaxSteps) {
      error = "longer than " + std::to_string(kMaxSteps) + " steps";
      return false;
    }
    if (format[i] != '%') {
      compiled.literals_[compiled.stepCount_] = format[i];
      compiled.steps_[compiled.stepCount_++] = Step::Literal;
      continue;
    }
    if (++i == format.size()) {
      error = "ends with a lone %";
      return false;
    }
    bool ok = true;
    switch (format[i]) {
      case 'Y':
        ok = field(0, Step::Year);
        break;
      case 'y':
        ok = field(0, Step::ShortYear);
        break;
      case 'm':
        ok = field(1, Step::Month);
        break;
      case 'd':
        ok = field(2, Step::Day);
        break;
      case 'H':
        ok = field(3, Step::Hour);
        break;
      case 'M':
        ok = field(4, Step::Minute);
        break;
      case 'S':
        ok = field(5, Step::Second);
        break;
      case 'z':
        ok = field(6, Step::Zone);
        break;
      case '%':
        compiled.literals_[compiled.stepCount_] = '%';
        compiled.steps_[compiled.stepCount_++] = Step::Literal;
        break;
      default:
        error = "unknown conversion %";
        error += format[i];
        return false;
    }
    if (!ok) return false;
  }
  for (int which = 0; which < 5; ++which) {
    if (!seen[which]) {
      error = "reads no year, month, day, hour and minute (%Y or %y, %m, %d, %H, %M)";
      return false;
    }
  }
  *this = compiled;
  return true;
}

bool LabelTimeReader::readOffset(std::string_view text, int& minutes) {
  const OneLabel label(text);
  Cursor cursor(label);
  int read = 0;
  if (!cursor.zone(read) || !cursor.atEnd()) return false;
  minutes = read;
  return true;
}

bool LabelTimeReader::read(std::string_view label1, std::string_view label2,
                           LabelTime& time) const {
  time.skipped = false;
  if (format_.given()) return readWithFormat(label1, label2, time);
  Fields fields;
  const OneLabel first(label1);
  Cursor date(first);
  if (!date.date(fields)) return false;
  if (date.literal('T')) {
    if (!date.time(fields, time)) return false;
  } else {
    if (!date.atEnd()) return false;
    const OneLabel second(label2);
    Cursor clock(second);
    if (!clock.time(fields, time)) return false;
  }
  return settle(fields, offsetMinutes_, zone_, time);
}

bool LabelTimeReader::readWithFormat(std::string_view label1, std::string_view label2,
                                     LabelTime& time) const {
  const JoinedLabels labels(label1, label2);
  Cursor cursor(labels);
  Fields fields;
  time.fractionSize = 0;
  bool ok = true;
  for (std::size_t i = 0; ok && i < format_.stepCount_; ++i) {
    switch (format_.steps_[i]) {
      case TimeFormat::Step::Literal:
        ok = cursor.literal(format_.literals_[i]);
        break;
      case TimeFormat::Step::Year:
        ok = cursor.number(4, fields.year);
        break;
      case TimeFormat::Step::ShortYear:
        ok = cursor.number(2, fields.year);
        fields.year += fields.year < 69 ? 2000 : 1900;
        break;
      case TimeFormat::Step::Month:
        ok = cursor.number(2, fields.month);
        break;
      case TimeFormat::Step::Day:
        ok = cursor.number(2, fields.day);
        break;
      case TimeFormat::Step::Hour:
        ok = cursor.number(2, fields.hour);
        break;
      case TimeFormat::Step::Minute:
        ok = cursor.number(2, fields.minute);
        break;
      case TimeFormat::Step::Second:
        ok = cursor.number(2, fields.second) && cursor.fraction(time);
        break;
      case TimeFormat::Step::Zone:
        ok = cursor.zone(fields.zoneMinutes);
        fields.zoneGiven = true;
        break;
    }
  }
  if (!ok || !(cursor.atEnd() || cursor.at() == labels.firstSize())) return false;
  return settle(fields, offsetMinutes_, zone_, time);
}

}  // namespace orvatrace
