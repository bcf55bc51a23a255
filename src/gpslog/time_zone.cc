/*
 * Turns the bytes of a TZif file into a list of changes of the UTC offset and a yearly rule, and
 * finds the UTC instants that a local time can mean. TimeZoneRules::read walks the file with a
 * cursor, checks the counts and the order that lookups rely on, and gives the footer to readRule.
 * fromLocal gathers the changes near the asked time, from the list and, past its end, from
 * ruleTransitions, then tries each stretch of one offset between them. read fills the members that
 * the const lookup uses, so it comes first.
 */
#include "gpslog/time_zone.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvatrace {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Local times lie within 26 hours of UTC; a lookup looks this far around.
constexpr std::int64_t kReach = 2 * kSecondsPerDay;

// Days from 1970-01-01 to a civil date. Years are counted from March, so a leap day falls at a
// year's end and the month lengths follow one formula; an era is 400 years, or 146097 days. For
// 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 584388 + 135080 - 719468
// is 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, for the year alone. Months count from March here too, so mp of 10
// or 11 is January or February, which belong to the next civil year.
std::int64_t yearOfDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  return mp >= 10 ? y + 1 : y;
}

// Rounds down where the language's division rounds toward zero: second -1 belongs to day -1, not
// day 0. Without this, times before 1970 could land in the wrong year.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

bool leapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Reads big-endian integers from a TZif file's bytes.
class Bytes {
 public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
  // The reading methods below check nothing themselves, so has must be asked before them. at_ must
  // not pass the end, or the unsigned difference would wrap.
  bool has(std::size_t count) const { return bytes_.size() - at_ >= count; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes_[at_++]);
    return v;
  }
  std::int64_t i64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | static_cast<unsigned char>(bytes_[at_++]);
    return static_cast<std::int64_t>(v);
  }
  unsigned char u8() { return static_cast<unsigned char>(bytes_[at_++]); }
  void skip(std::size_t count) { at_ += count; }
  std::string_view rest() const { return bytes_.substr(at_); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

struct Header {
  char version = 0;
  std::uint32_t isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt;
};

bool readHeader(Bytes& in, Header& h) {
  // 44 bytes are the 4 of the magic, 1 of the version, 15 skipped and six counts of 4.
  if (!in.has(44)) return false;
  const std::string_view magic = in.rest().substr(0, 4);
  if (magic != "TZif") return false;
  in.skip(4);
  h.version = static_cast<char>(in.u8());
  in.skip(15);
  h.isutcnt = in.u32();
  h.isstdcnt = in.u32();
  h.leapcnt = in.u32();
  h.timecnt = in.u32();
  h.typecnt = in.u32();
  h.charcnt = in.u32();
  return true;
}

// The bytes of the data block that follows a header, given 4-byte or 8-byte times. The sum is kept
// in 64 bits because the counts come straight from the file and their products can pass 32 bits.
std::uint64_t blockSize(const Header& h, std::size_t timeSize) {
  return std::uint64_t{h.timecnt} * timeSize + h.timecnt + std::uint64_t{h.typecnt} * 6 +
         h.charcnt + std::uint64_t{h.leapcnt} * (timeSize + 4) + h.isstdcnt + h.isutcnt;
}

// Reads a POSIX TZ string's parts.
class TzText {
 public:
  explicit TzText(std::string_view text) : text_(text) {}
  bool atEnd() const { return at_ == text_.size(); }
  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Passes over a zone name, which is not kept: three or more letters, or at least three
  // characters between angle brackets, as in <+03>, where signs and digits are allowed.
  bool name() {
    if (take('<')) {
      const std::size_t close = text_.find('>', at_);
      if (close == std::string_view::npos || close - at_ < 3) return false;
      at_ = close + 1;
      return true;
    }
    const std::size_t from = at_;
    while (at_ < text_.size() &&
           ((text_[at_] >= 'A' && text_[at_] <= 'Z') || (text_[at_] >= 'a' && text_[at_] <= 'z'))) {
      ++at_;
    }
    return at_ - from >= 3;
  }
  bool startsOffset() const {
    return at_ < text_.size() &&
           (text_[at_] == '+' || text_[at_] == '-' || (text_[at_] >= '0' && text_[at_] <= '9'));
  }
  // [+-]hh[:mm[:ss]], hours up to `maxHours`, as seconds.
  bool clock(int maxHours, std::int32_t& seconds) {
    const bool negative = take('-');
    if (!negative) take('+');
    int hours = 0, minutes = 0, secs = 0;
    if (!number(hours, 3) || hours > maxHours) return false;
    if (take(':') &&
        (!number(minutes, 2) || minutes > 59 || (take(':') && (!number(secs, 2) || secs > 59)))) {
      return false;
    }
    seconds = (hours * 3600 + minutes * 60 + secs) * (negative ? -1 : 1);
    return true;
  }
  // Stops after maxDigits digits and leaves further ones in the text, so that the caller's next
  // expected character fails to match.
  bool number(int& value, int maxDigits) {
    int digits = 0;
    value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && digits < maxDigits) {
      value = value * 10 + (text_[at_++] - '0');
      ++digits;
    }
    return digits > 0;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

bool TimeZoneRules::read(std::string_view bytes, std::string& error) {
  Bytes in(bytes);
  Header h{};
  if (!readHeader(in, h)) {
    error = "not a TZif file";
    return false;
  }
  std::size_t timeSize = 4;
  if (h.version != 0) {
    if (h.version < '2' || h.version > '4') {
      error = "a TZif file of an unknown version";
      return false;
    }
    // The second header and block, of 64-bit times, stand for the first.
    if (!in.has(blockSize(h, 4))) {
      error = "a TZif file cut short";
      return false;
    }
    in.skip(blockSize(h, 4));
    if (!readHeader(in, h)) {
      error = "a TZif file cut short";
      return false;
    }
    timeSize = 8;
  }
  // This one check of the whole block covers the reads up to the footer. Transitions name their
  // type by a single byte, hence at most 256 types.
  if (h.typecnt == 0 || h.typecnt > 256 || h.charcnt == 0 || !in.has(blockSize(h, timeSize))) {
    error = "a TZif file cut short or of no local time type";
    return false;
  }
  if (h.leapcnt != 0) {
    error = "a TZif file with leap seconds";
    return false;
  }
  std::vector<std::int64_t> times(h.timecnt);
  // The cast to a signed 32-bit value keeps times before 1970 negative when they are widened.
  for (auto& t : times) t = timeSize == 8 ? in.i64() : static_cast<std::int32_t>(in.u32());
  std::vector<unsigned char> indices(h.timecnt);
  for (auto& i : indices) i = in.u8();
  std::vector<std::int32_t> offsets(h.typecnt);
  for (auto& o : offsets) {
    o = static_cast<std::int32_t>(in.u32());
    in.skip(2);  // isdst, designation index
    // fromLocal looks only kReach, 48 hours, to either side; offsets within these limits keep a
    // matching instant inside that window.
    if (o <= -25 * 3600 || o >= 26 * 3600) {
      error = "a TZif file of an offset out of range";
      return false;
    }
  }
  in.skip(h.charcnt + h.isstdcnt + h.isutcnt);
  transitions_.clear();
  for (std::size_t i = 0; i < times.size(); ++i) {
    // The index is checked before it is used on offsets, and strictly rising times are what the
    // binary search in fromLocal needs.
    if (indices[i] >= h.typecnt || (i > 0 && times[i] <= times[i - 1])) {
      error = "a TZif file of transitions out of order";
      return false;
    }
    transitions_.push_back({times[i], offsets[indices[i]]});
  }
  firstOffset_ = offsets[0];
  rule_ = Rule();
  if (timeSize == 8) {
    const std::string_view footer = in.rest();
    // The footer stands between two line feeds; the search starts at 1 to pass over the opening
    // one. Two line feeds in a row give an empty rule, which readRule accepts.
    const std::size_t end = footer.size() > 1 ? footer.find('\n', 1) : std::string_view::npos;
    if (footer.empty() || footer[0] != '\n' || end == std::string_view::npos) {
      error = "a TZif file without its footer";
      return false;
    }
    if (!readRule(footer.substr(1, end - 1))) {
      error = "a TZif file of a TZ rule it cannot read";
      return false;
    }
  }
  return true;
}

bool TimeZoneRules::readRule(std::string_view text) {
  if (text.empty()) return true;  // the last type holds
  TzText tz(text);
  std::int32_t west = 0;
  if (!tz.name() || !tz.clock(24, west)) return false;
  rule_.any = true;
  // The TZ text counts offsets west of UTC as positive, so the sign is turned: EST5EDT gives 18000
  // west, standard -18000 and, with the default hour ahead, daylight -14400.
  rule_.standard = -west;
  rule_.daylight = rule_.standard;
  if (tz.atEnd()) return true;
  if (!tz.name()) return false;
  rule_.daylightSaving = true;
  rule_.daylight = rule_.standard + 3600;
  if (tz.startsOffset()) {
    if (!tz.clock(24, west)) return false;
    rule_.daylight = -west;
  }
  for (Rule::Date* date : {&rule_.start, &rule_.end}) {
    if (!tz.take(',')) return false;
    if (tz.take('M')) {
      date->kind = 'M';
      if (!tz.number(date->month, 2) || !tz.take('.') || !tz.number(date->week, 1) ||
          !tz.take('.') || !tz.number(date->day, 1) || date->month < 1 || date->month > 12 ||
          date->week < 1 || date->week > 5 || date->day > 6) {
        return false;
      }
    } else {
      date->kind = tz.take('J') ? 'J' : 'D';
      if (!tz.number(date->day, 3) || date->day > 365 || (date->kind == 'J' && date->day < 1)) {
        return false;
      }
    }
    date->time = 7200;
    // The time may be negative or run past a day: /-1 is 23:00 on the day before, and up to 167
    // hours are taken.
    if (tz.take('/') && !tz.clock(167, date->time)) return false;
  }
  return tz.atEnd();
}

std::size_t TimeZoneRules::ruleTransitions(int year, std::array<Transition, 6>& out,
                                           std::size_t made) const {
  const auto dayOf = [year](const Rule::Date& date) -> std::int64_t {
    const std::int64_t january = daysFromCivil(year, 1, 1);
    // Day 60 is 1 March in every year, so from there on a leap year needs one day more.
    if (date.kind == 'J') return january + date.day - 1 + (leapYear(year) && date.day >= 60);
    if (date.kind == 'D') return january + date.day;
    const std::int64_t first = daysFromCivil(year, static_cast<unsigned>(date.month), 1);
    // Sunday is 0. Adding 11, which is 4 + 7, makes day 0 a Thursday and keeps the sum positive
    // when first % 7 is negative.
    const int weekday = static_cast<int>(((first % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    std::int64_t day = first + (date.day - weekday + 7) % 7 + 7 * (date.week - 1);
    const std::int64_t next = date.month == 12
                                  ? daysFromCivil(year + 1, 1, 1)
                                  : daysFromCivil(year, static_cast<unsigned>(date.month + 1), 1);
    while (day >= next) day -= 7;
    return day;
  };
  // Each date's time is told by the clock in force just before the change: the start by standard
  // time, the end by daylight time. With offsets -18000 and -14400, 02:00 is 07:00 UTC at the
  // start and 06:00 UTC at the end.
  out[made++] = {dayOf(rule_.start) * kSecondsPerDay + rule_.start.time - rule_.standard,
                 rule_.daylight};
  out[made++] = {dayOf(rule_.end) * kSecondsPerDay + rule_.end.time - rule_.daylight,
                 rule_.standard};
  return made;
}

TimeZoneRules::Match TimeZoneRules::fromLocal(std::int64_t local) const {
  const std::int64_t windowFrom = local - kReach, windowTo = local + kReach;
  // The transitions within the window, and the offset in force before them.
  std::array<Transition, 16> near;
  std::size_t count = 0;
  std::int32_t before = firstOffset_;
  // The first transition at or after windowFrom; the one before it, if there is one, set the
  // offset in force when the window opens.
  const auto first =
      std::lower_bound(transitions_.begin(), transitions_.end(), windowFrom,
                       [](const Transition& t, std::int64_t at) { return t.at < at; });
  if (first != transitions_.begin()) before = std::prev(first)->offset;
  for (auto t = first; t != transitions_.end() && t->at < windowTo && count < near.size(); ++t) {
    near[count++] = *t;
  }
  const std::int64_t last = transitions_.empty() ? INT64_MIN : transitions_.back().at;
  if (rule_.daylightSaving && windowTo > last) {
    // The window spans at most two years; the year before it gives the
    // offset in force at its start.
    std::array<Transition, 6> yearly;
    std::size_t made = 0;
    const int fromYear = static_cast<int>(yearOfDays(floorDiv(windowFrom, kSecondsPerDay))) - 1;
    const int toYear = static_cast<int>(yearOfDays(floorDiv(windowTo, kSecondsPerDay)));
    for (int year = fromYear; year <= toYear; ++year) made = ruleTransitions(year, yearly, made);
    // Where daylight time runs over New Year, the end date comes before the start date within a
    // year, so the pairs are not yet in order.
    std::sort(yearly.begin(), yearly.begin() + made,
              [](const Transition& a, const Transition& b) { return a.at < b.at; });
    for (std::size_t i = 0; i < made; ++i) {
      const Transition& t = yearly[i];
      // The file's own transitions take precedence: the rule counts only after the last of them,
      // or throughout when there are none.
      if (t.at <= last) continue;
      if (t.at < windowFrom) {
        before = t.offset;
      } else if (t.at < windowTo && count < near.size()) {
        near[count++] = t;
      }
    }
  }
  Match match;
  // Stretch i runs from near[i - 1] to near[i], open at the window's ends, and a candidate counts
  // only if it falls inside its own stretch. For a change at 07:00 UTC from -5 to -4 hours, local
  // 02:30 gives 07:30 and 06:30, both outside, so no match. For one at 06:00 UTC from -4 to -5,
  // local 01:30 gives 05:30 and 06:30, both inside, so two.
  for (std::size_t i = 0; i <= count; ++i) {
    const std::int32_t offset = i == 0 ? before : near[i - 1].offset;
    const std::int64_t utc = local - offset;
    if (i > 0 && utc < near[i - 1].at) continue;
    if (i < count && utc >= near[i].at) continue;
    if (match.count < 2) match.utc[match.count++] = utc;
    const std::int32_t previous = i == 0 ? offset : (i == 1 ? before : near[i - 2].offset);
    const std::int32_t next = i < count ? near[i].offset : offset;
    match.offset = offset;
    // The larger offset at the lower end and the smaller at the upper keep skipped and repeated
    // times out of the range. After the 07:00 UTC change from -5 to -4 hours it begins at local
    // 03:00; before that change it ends at 02:00.
    match.uniqueFrom = i == 0 ? windowFrom + offset : near[i - 1].at + std::max(offset, previous);
    match.uniqueTo = i == count ? windowTo + offset : near[i].at + std::min(offset, next);
  }
  if (match.count == 2 && match.utc[1] < match.utc[0]) std::swap(match.utc[0], match.utc[1]);
  // A range is given only with a single match, since LocalTimes answers from it without asking
  // again.
  if (match.count != 1) match.uniqueFrom = match.uniqueTo = 0;
  return match;
}

}  // namespace orvatrace
