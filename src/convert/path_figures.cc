/*
 * Counts a path's distance, climb, times and speeds point by point, and joins the counts of parts
 * so that they equal those of the whole path. addPoint counts distance and altitude first, then
 * hands a point whose time is kept to addTimed, which measures speed against a MovingWindow of
 * earlier points. A part begun with beginContinuing defers what depends on the points before it,
 * and append settles that against the path's own level and window. The times must pass canJoin
 * before append, which takes the part's times as following on.
 */
#include "convert/path_figures.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvatrace {
namespace {

bool earlierThan(Instant a, Instant b) {
  return a.seconds < b.seconds || (a.seconds == b.seconds && a.nanoseconds < b.nanoseconds);
}

// `later` minus `earlier`, which is not later.
ExactSum<kBillion> elapsed(Instant earlier, Instant later) {
  // The borrow keeps the part below one billion: from 10.9 s to 12.1 s gives 2 s and -800000000
  // ns, which becomes 1 s and 200000000 ns.
  ExactSum<kBillion> time;
  std::int64_t seconds = later.seconds - earlier.seconds;
  std::int64_t nanoseconds =
      static_cast<std::int64_t>(later.nanoseconds) - static_cast<std::int64_t>(earlier.nanoseconds);
  if (nanoseconds < 0) {
    nanoseconds += kBillion;
    --seconds;
  }
  time.whole = static_cast<std::uint64_t>(seconds);
  time.part = static_cast<std::uint32_t>(nanoseconds);
  return time;
}

// Rounds a distance, which must not be negative, to whole nanometres, so that the sums do not
// depend on how the segments are grouped into parts.
std::uint64_t nanometres(double metres) { return static_cast<std::uint64_t>(metres * 1e9 + 0.5); }

}  // namespace

Instant instantOf(const LabelTime& time) {
  Instant instant{time.seconds, 0};
  const std::string_view digits = time.fractionDigits();
  if (digits.empty()) return instant;
  // Digits that are missing count as zeros and those past the ninth are dropped: 25 becomes
  // 250000000 ns.
  for (std::size_t i = 0; i < 9; ++i) {
    instant.nanoseconds = instant.nanoseconds * 10 +
                          (i < digits.size() ? static_cast<std::uint32_t>(digits[i] - '0') : 0);
  }
  return instant;
}

bool MovingWindow::reachesBack(Instant time) const {
  // The oldest point answers for the whole window, whose times do not go backward. The window must
  // not be empty.
  const Instant oldest = at(0).time;
  return !earlierThan(time, Instant{oldest.seconds + kLookBack, oldest.nanoseconds});
}

const TimedFix& MovingWindow::lookBack(Instant time) {
  while (size_ > kMaxLookBack) {
    head_ = (head_ + 1) & (ring_.size() - 1);
    --size_;
  }
  // The oldest is let go once the next is old enough itself.
  while (size_ >= 2) {
    // With points at 0, 4 and 11 s, a point at 15 s lets go of 0, as 4 is old enough, and stops
    // before 11, so it looks back to 4; one at 12 s would look back to 0.
    const Instant next = at(1).time;
    if (earlierThan(time, Instant{next.seconds + kLookBack, next.nanoseconds})) break;
    head_ = (head_ + 1) & (ring_.size() - 1);
    --size_;
  }
  return at(0);
}

void MovingWindow::push(const TimedFix& fix) {
  if (size_ == ring_.size()) {
    // The size goes 16, 32, 64 and so on, since the index mask needs a power of two. The points
    // are laid out from the oldest, so head_ starts again at 0.
    std::vector<TimedFix> larger(std::max<std::size_t>(16, 2 * ring_.size()));
    for (std::size_t i = 0; i < size_; ++i) larger[i] = at(i);
    ring_.swap(larger);
    head_ = 0;
  }
  ring_[(head_ + size_) & (ring_.size() - 1)] = fix;
  ++size_;
}

void MovingWindow::copyShifted(const MovingWindow& other, const ExactSum<kBillion>& shifted) {
  // `other` must be another window, as this one is emptied before the copy.
  clear();
  for (std::size_t i = 0; i < other.size_; ++i) {
    TimedFix fix = other.at(i);
    fix.along.add(shifted);
    push(fix);
  }
}

void PathFigures::addPoint(const SurfacePoint& at, bool hasAltitude, std::int64_t altitude,
                           const Instant* time, const FigureRules& rules, MovingWindow& window,
                           LookingBack& lookingBack) {
  ++points;
  if (!located) {
    located = true;
    first = at;
  } else if (!segmentBroken) {
    distance.add(nanometres(geodesicDistance(last, at)));
  }
  segmentBroken = false;
  last = at;
  if (hasAltitude) addAltitude(altitude, rules);
  if (time == nullptr) return;
  if (!anyTime) {
    anyTime = true;
    firstTime = *time;
  } else if (earlierThan(*time, latestTime)) {
    // A point whose time went backward still counts in the distance and the altitudes, but in no
    // time or speed. An equal time is kept.
    return;
  }
  latestTime = *time;
  const TimedFix fix{*time, at, distance};
  // In a part, a point whose look-back reaches before it waits for the
  // points before; those after it look back within the part.
  lastLookedBack = continuing && !broken && keptTimes < MovingWindow::kMaxLookBack &&
                   (window.empty() || !window.reachesBack(fix.time));
  ++keptTimes;
  // The point waits for append to count its speed, but enters the window now, so that later points
  // of the part can look back to it.
  if (lastLookedBack) {
    lookingBack.push_back(fix);
    window.push(fix);
    return;
  }
  addTimed(fix, rules, window);
}

void PathFigures::breakPart(MovingWindow& window) {
  // Only a break before the part's first point cuts the segment that would join it to the path.
  if (continuing && !located) joinBroken = true;
  segmentBroken = broken = true;
  lastLookedBack = false;
  window.clear();
}

void PathFigures::addTimed(const TimedFix& fix, const FigureRules& rules, MovingWindow& window) {
  if (!window.empty()) {
    // lookBack lets go only of points before the newest.
    const TimedFix& before = window.newest();
    const TimedFix& back = window.lookBack(fix.time);
    // Points of the same time give no speed, which also keeps the division below from a zero time.
    if (!(back.time == fix.time)) {
      const double speed = geodesicDistance(back.at, fix.at) / elapsed(back.time, fix.time).value();
      topSpeed = std::max(topSpeed, speed);
      if (speed >= rules.movingSpeed) {
        // The speed is taken over the whole look-back, but only the step from the newest point is
        // added, so that overlapping look-backs do not count the same time twice.
        movingTime.add(elapsed(before.time, fix.time));
        movingDistance.add(fix.along.since(before.along));
      }
    }
  }
  // Last, as a push may replace the ring that `before` and `back` refer into.
  window.push(fix);
}

void PathFigures::rise(std::int64_t from, std::int64_t to) {
  if (to > from) {
    climb.add(static_cast<std::uint64_t>(to - from));
  } else {
    descent.add(static_cast<std::uint64_t>(from - to));
  }
}

void PathFigures::addAltitude(std::int64_t altitude, const FigureRules& rules) {
  const bool firstOfPart = !altitudes;
  if (firstOfPart) {
    altitudes = true;
    firstAltitude = lowest = highest = altitude;
  } else {
    lowest = std::min(lowest, altitude);
    highest = std::max(highest, altitude);
  }
  // The level lies within half the threshold of the altitude: in 1/200 m,
  // the altitude doubled and the threshold in hundredths.
  const std::int64_t below = 2 * altitude - rules.climbThreshold;
  const std::int64_t above = 2 * altitude + rules.climbThreshold;
  // The level moves only as far as it must. With a threshold of 1000 and the level at 20000,
  // altitude 10400 allows 19800 to 21800 and changes nothing; 10700 allows 20400 to 22400 and
  // lifts the level by 400, a climb of 2 m.
  if (levelKnown) {
    const std::int64_t next = std::clamp(level, below, above);
    rise(level, next);
    level = next;
  } else if (!continuing) {
    levelKnown = true;
    level = 2 * altitude;
  } else if (firstOfPart) {
    freeLowest = below;
    freeHighest = above;
  } else if (below > freeHighest || above < freeLowest) {
    // Every level before is moved to one bound: from here the part's own.
    levelKnown = true;
    // If the free range is 20600 to 21000 and an altitude allows 23000 to 25000, any level before
    // ends at 23000. The step up to there is left for append.
    level = decidedLevel = below > freeHighest ? below : above;
  } else {
    // A level within both ranges stays as it was.
    freeLowest = std::max(freeLowest, below);
    // Clamping to overlapping ranges in turn moves a level in one direction only, and ends where
    // one clamp to their intersection does, so append can do it in a single step.
    freeHighest = std::min(freeHighest, above);
  }
}

void PathFigures::append(const PathFigures& part, const LookingBack& partLookingBack,
                         const MovingWindow* partWindow, const FigureRules& rules,
                         MovingWindow& window) {
  // The path's distance up to the part's first point: what the part's own distances, counted from
  // zero, are shifted by.
  ExactSum<kBillion> before = distance;
  if (part.located) {
    if (!located) {
      located = true;
      first = part.first;
    } else if (!segmentBroken && !part.joinBroken) {
      before.add(nanometres(geodesicDistance(last, part.first)));
    }
    distance = before;
    distance.add(part.distance);
    last = part.last;
    segmentBroken = part.segmentBroken;
  } else {
    segmentBroken = segmentBroken || part.joinBroken;
  }
  points += part.points;

  if (part.altitudes) {
    // The level as the path's first altitude gives it, if the part has it.
    const std::int64_t levelBefore = altitudes ? level : 2 * part.firstAltitude;
    lowest = altitudes ? std::min(lowest, part.lowest) : part.lowest;
    highest = altitudes ? std::max(highest, part.highest) : part.highest;
    altitudes = levelKnown = true;
    const std::int64_t kept = std::clamp(levelBefore, part.freeLowest, part.freeHighest);
    rise(levelBefore, kept);
    level = kept;
    if (part.levelKnown) {
      // The part's climb and descent start at decidedLevel, so only the step to it is still to be
      // counted.
      rise(kept, part.decidedLevel);
      climb.add(part.climb);
      descent.add(part.descent);
      level = part.level;
    }
  }

  if (part.anyTime) {
    if (!anyTime) firstTime = part.firstTime;
    anyTime = true;
    latestTime = part.latestTime;
  }
  // These need the path's window as it stood before the part, so they are counted before the
  // part's window replaces it.
  for (TimedFix fix : partLookingBack) {
    fix.along.add(before);
    addTimed(fix, rules, window);
  }
  keptTimes += part.keptTimes;
  // After a break in the part, its window is the path's, empty or not.
  if (partWindow != nullptr && (part.broken || (part.keptTimes > 0 && !part.lastLookedBack))) {
    window.copyShifted(*partWindow, before);
  }
  movingTime.add(part.movingTime);
  movingDistance.add(part.movingDistance);
  topSpeed = std::max(topSpeed, part.topSpeed);
}

bool PathFigures::canJoin(const PathFigures& part) const {
  // Equal times join, as addPoint keeps them too.
  return !anyTime || !part.anyTime || !earlierThan(part.firstTime, latestTime);
}

PathStatistics PathFigures::statistics() const {
  PathStatistics s;
  s.points = points;
  s.distance = distance;
  s.altitudes = altitudes;
  s.lowest = lowest;
  s.highest = highest;
  s.climb = climb;
  s.descent = descent;
  s.timed = anyTime;
  if (anyTime) s.duration = elapsed(firstTime, latestTime);
  s.movingTime = movingTime;
  s.movingDistance = movingDistance;
  s.topSpeed = topSpeed;
  return s;
}

double coordinateValue(std::string_view text) {
  // A readable coordinate of at most 16 bytes has at most 15 digits (or is
  // within 180 whole), held exactly, as a power of ten up to 1e15 is: their
  // quotient is the nearest double, as any correct reader gives it.
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (text.size() > 16) {
    double value = 0;
    // std::from_chars accepts a minus sign but no plus, so a plus is skipped.
    const std::size_t from = text[0] == '+' ? 1 : 0;
    std::from_chars(text.data() + from, text.data() + text.size(), value);
    return value;
  }
  const std::size_t from = text[0] == '-' || text[0] == '+' ? 1 : 0;
  std::size_t point = text.size();
  std::uint64_t digits = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    // A character below '0', such as the point, wraps round to a large unsigned number, so one
    // comparison finds it.
    const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
    if (digit > 9) {
      point = i;
    } else {
      digits = digits * 10 + digit;
    }
  }
  const std::size_t decimals = point == text.size() ? 0 : text.size() - point - 1;
  // For -12.345, digits is 12345 and decimals is 3, so 12345 / 1000 gives 12.345, and the sign
  // comes last.
  const double value = static_cast<double>(digits) / kPowers[decimals];
  return text[0] == '-' ? -value : value;
}

bool altitudeValue(std::string_view rawAltitude, std::int64_t& hundredths) {
  std::size_t i = 0;
  const bool negative = rawAltitude[0] == '-';
  if (rawAltitude[0] == '-' || rawAltitude[0] == '+') i = 1;
  while (i + 1 < rawAltitude.size() && rawAltitude[i] == '0') ++i;
  // With leading zeros passed over, more than ten digits cannot fit 32 bits, and ten cannot
  // overflow the 64-bit value.
  if (rawAltitude.size() - i > 10) return false;
  std::int64_t value = 0;
  for (; i < rawAltitude.size(); ++i) value = value * 10 + (rawAltitude[i] - '0');
  if (negative) value = -value;
  // Tested after the sign is applied, so -2147483648 fits and 2147483648 does not; `hundredths` is
  // left untouched on failure.
  if (value > INT32_MAX || value < INT32_MIN) return false;
  hundredths = value;
  return true;
}

}  // namespace orvatrace
