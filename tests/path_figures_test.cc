#include "convert/path_figures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

namespace orvatrace {
namespace {

struct Fix {
  double latitude, longitude;
  std::optional<std::int64_t> altitude;  // hundredths of a metre
  std::optional<Instant> time;
};

bool before(Instant a, Instant b) {
  return a.seconds < b.seconds || (a.seconds == b.seconds && a.nanoseconds < b.nanoseconds);
}
std::int64_t nanoseconds(Instant t) { return t.seconds * 1'000'000'000 + t.nanoseconds; }
// The seconds from `a` to `b`: the whole ones and the nanoseconds after them.
double elapsedSeconds(Instant a, Instant b) {
  const std::int64_t d = nanoseconds(b) - nanoseconds(a);
  return static_cast<double>(d / 1'000'000'000) + static_cast<double>(d % 1'000'000'000) / 1e9;
}

// The figures as the rules state them, point by point, with nothing carried
// but the points themselves: every look-back searched anew.
struct Expected {
  std::uint64_t distanceNanometres = 0;
  std::int64_t climb = 0, descent = 0;  // 1/200 m
  std::int64_t lowest = 0, highest = 0;
  bool timed = false;
  std::int64_t duration = 0, movingTime = 0;  // ns
  std::uint64_t movingNanometres = 0;
  double topSpeed = -1;
};

// Whether `time` is more than `gap` nanoseconds after `latest`, when both
// are given.
bool isGap(std::optional<std::int64_t> gap, std::optional<Instant> latest, Instant time) {
  return gap && latest && nanoseconds(time) - nanoseconds(*latest) > *gap;
}

// With a `gap`, a path goes on in a new part at a time more than `gap`
// nanoseconds after the latest before it: no segment, no look-back across.
Expected expectedFigures(const std::vector<Fix>& fixes, const FigureRules& rules,
                         std::optional<std::int64_t> gap = std::nullopt) {
  Expected e;
  std::vector<int> partOf(fixes.size(), 0);
  std::optional<Instant> latest;
  for (std::size_t i = 0, part = 0; i < fixes.size(); ++i) {
    if (const std::optional<Instant> t = fixes[i].time) {
      if (isGap(gap, latest, *t)) ++part;
      if (!latest || before(*latest, *t)) latest = t;
    }
    partOf[i] = static_cast<int>(part);
  }
  std::vector<std::uint64_t> along(fixes.size(), 0);
  for (std::size_t i = 1; i < fixes.size(); ++i) {
    along[i] = e.distanceNanometres;
    if (partOf[i] != partOf[i - 1]) continue;
    const double d = geodesicDistance(surfacePoint(fixes[i - 1].latitude, fixes[i - 1].longitude),
                                      surfacePoint(fixes[i].latitude, fixes[i].longitude));
    e.distanceNanometres += static_cast<std::uint64_t>(d * 1e9 + 0.5);
    along[i] = e.distanceNanometres;
  }
  bool anyAltitude = false;
  std::int64_t level = 0;
  for (const Fix& f : fixes) {
    if (!f.altitude) continue;
    const std::int64_t a = 2 * *f.altitude;  // in 1/200 m; the threshold in hundredths is W/2
    if (!anyAltitude) {
      anyAltitude = true;
      level = a;
      e.lowest = e.highest = *f.altitude;
      continue;
    }
    e.lowest = std::min(e.lowest, *f.altitude);
    e.highest = std::max(e.highest, *f.altitude);
    const std::int64_t next =
        std::min(std::max(level, a - rules.climbThreshold), a + rules.climbThreshold);
    if (next > level) e.climb += next - level;
    if (next < level) e.descent += level - next;
    level = next;
  }
  std::vector<std::size_t> kept;  // indices of kept timed points
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    if (!fixes[i].time) continue;
    if (!kept.empty() && before(*fixes[i].time, *fixes[kept.back()].time)) continue;
    kept.push_back(i);
  }
  if (kept.empty()) return e;
  e.timed = true;
  e.duration = nanoseconds(*fixes[kept.back()].time) - nanoseconds(*fixes[kept.front()].time);
  for (std::size_t k = 1; k < kept.size(); ++k) {
    const Instant ti = *fixes[kept[k]].time;
    std::size_t oldest = k > 4096 ? k - 4096 : 0;
    while (oldest < k && partOf[kept[oldest]] != partOf[kept[k]]) ++oldest;
    if (oldest == k) continue;  // the first of its part
    std::size_t j = oldest;
    for (std::size_t c = oldest; c < k; ++c) {
      if (nanoseconds(*fixes[kept[c]].time) <= nanoseconds(ti) - 10'000'000'000) j = c;
    }
    const Instant tj = *fixes[kept[j]].time;
    if (tj == ti) continue;
    const Fix& a = fixes[kept[j]];
    const Fix& b = fixes[kept[k]];
    const double speed = geodesicDistance(surfacePoint(a.latitude, a.longitude),
                                          surfacePoint(b.latitude, b.longitude)) /
                         elapsedSeconds(tj, ti);
    e.topSpeed = std::max(e.topSpeed, speed);
    if (speed >= rules.movingSpeed) {
      e.movingTime += nanoseconds(ti) - nanoseconds(*fixes[kept[k - 1]].time);
      e.movingNanometres += along[kept[k]] - along[kept[k - 1]];
    }
  }
  return e;
}

// Adds fixes `from` to `to` to `figures`, through `window` and
// `lookingBack`, breaking the path at each `gap` after `latest`, which it
// keeps.
void addFixes(const std::vector<Fix>& fixes, std::size_t from, std::size_t to,
              const FigureRules& rules, std::optional<std::int64_t> gap,
              std::optional<Instant>& latest, PathFigures& figures, MovingWindow& window,
              LookingBack& lookingBack) {
  for (std::size_t i = from; i < to; ++i) {
    const Fix& f = fixes[i];
    if (f.time) {
      if (isGap(gap, latest, *f.time)) figures.breakPart(window);
      if (!latest || before(*latest, *f.time)) latest = f.time;
    }
    figures.addPoint(surfacePoint(f.latitude, f.longitude), f.altitude.has_value(),
                     f.altitude.value_or(0), f.time ? &*f.time : nullptr, rules, window,
                     lookingBack);
  }
}

// The fixes counted in parts that begin at `cuts`, each on its own as a
// piece ahead counts it (taking no gap before its first time), and joined
// in order; a part that cannot join, as its times guessed wrong, counted
// again after the path, as a piece in its turn is.
PathStatistics countedInParts(const std::vector<Fix>& fixes, std::vector<std::size_t> cuts,
                              const FigureRules& rules,
                              std::optional<std::int64_t> gap = std::nullopt) {
  cuts.push_back(fixes.size());
  PathFigures path;
  MovingWindow window;
  LookingBack unused;
  std::optional<Instant> pathLatest;
  path.begin();
  addFixes(fixes, 0, cuts[0], rules, gap, pathLatest, path, window, unused);
  for (std::size_t part = 1; part < cuts.size(); ++part) {
    const std::size_t from = cuts[part - 1], to = cuts[part];
    PathFigures figures;
    MovingWindow partWindow;
    LookingBack lookingBack;
    std::optional<Instant> partLatest;
    figures.beginContinuing();
    addFixes(fixes, from, to, rules, gap, partLatest, figures, partWindow, lookingBack);
    if (path.canJoin(figures) && !(figures.anyTime && isGap(gap, pathLatest, figures.firstTime))) {
      path.append(figures, lookingBack, &partWindow, rules, window);
      if (partLatest) pathLatest = partLatest;
    } else {
      addFixes(fixes, from, to, rules, gap, pathLatest, path, window, unused);
    }
  }
  return path.statistics();
}

void expectFigures(const PathStatistics& s, const Expected& e) {
  EXPECT_EQ(s.distance.whole * 1'000'000'000ull + s.distance.part, e.distanceNanometres);
  EXPECT_EQ(static_cast<std::int64_t>(s.climb.whole * 200 + s.climb.part), e.climb);
  EXPECT_EQ(static_cast<std::int64_t>(s.descent.whole * 200 + s.descent.part), e.descent);
  EXPECT_EQ(s.lowest, e.lowest);
  EXPECT_EQ(s.highest, e.highest);
  ASSERT_EQ(s.timed, e.timed);
  EXPECT_EQ(static_cast<std::int64_t>(s.duration.whole * 1'000'000'000ull + s.duration.part),
            e.duration);
  EXPECT_EQ(static_cast<std::int64_t>(s.movingTime.whole * 1'000'000'000ull + s.movingTime.part),
            e.movingTime);
  EXPECT_EQ(s.movingDistance.whole * 1'000'000'000ull + s.movingDistance.part, e.movingNanometres);
  EXPECT_EQ(s.topSpeed, e.topSpeed);
}

// A ride: a point every `step` nanoseconds or so, with stops, hills, times
// that go back or repeat, points without a time or an altitude.
std::vector<Fix> ride(unsigned seed, std::size_t count, std::int64_t step) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<Fix> fixes;
  double latitude = 47 + unit(random), longitude = 8 + unit(random);
  std::int64_t altitude = 50000, time = 1'700'000'000'000'000'000;
  for (std::size_t i = 0; i < count; ++i) {
    const bool stopped = i / 40 % 3 == 2;
    if (!stopped) {
      latitude += 4e-5 * unit(random);
      longitude += 4e-5 * (unit(random) - 0.3);
    } else {
      latitude += 2e-6 * (unit(random) - 0.5);
    }
    altitude += static_cast<std::int64_t>(800 * (unit(random) - 0.45));
    time += static_cast<std::int64_t>(step * (0.5 + unit(random)));
    Fix f{latitude, longitude, altitude,
          Instant{time / 1'000'000'000, static_cast<std::uint32_t>(time % 1'000'000'000)}};
    const double kind = unit(random);
    if (kind < 0.03) f.time.reset();
    if (kind > 0.97) {
      f.altitude.reset();
    }
    if (kind > 0.95 && kind <= 0.97 && f.time) f.time->seconds -= 30;  // gone backward
    if (kind > 0.93 && kind <= 0.95 && !fixes.empty() && fixes.back().time) {
      f.time = fixes.back().time;  // the same time again
    }
    fixes.push_back(f);
  }
  return fixes;
}

// Where `count` points are cut into parts, for the `split`th way of cutting
// them: none for the first, parts of 1 to 3 points for the second, of 1 to
// `longest` for the others.
std::vector<std::size_t> randomCuts(std::size_t count, int split, std::size_t longest,
                                    std::mt19937& random) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = 0; split > 0;) {
    at += 1 + random() % (split == 1 ? 3 : longest);
    if (at >= count) break;
    cuts.push_back(at);
  }
  return cuts;
}

TEST(PathFiguresTest, PartsJoinedGiveTheFiguresOfTheRules) {
  const FigureRules rules[] = {{1000, 0.5}, {0, 1.5}, {250, 0}, {5000, 3}};
  struct RideCase {
    const char* what;
    std::size_t count;
    std::int64_t step;  // nanoseconds
  } rides[] = {
      {"a point a second", 1500, 1'000'000'000},
      {"a point every five seconds", 600, 5'000'000'000},
      {"a thousand points a second: look-backs cut at 4096", 12000, 1'000'000},
  };
  for (const RideCase& r : rides) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      const std::vector<Fix> fixes = ride(seed, r.count, r.step);
      for (const FigureRules& rule : rules) {
        SCOPED_TRACE(testing::Message() << r.what << ", seed " << seed << ", threshold "
                                        << rule.climbThreshold << ", speed " << rule.movingSpeed);
        const Expected expected = expectedFigures(fixes, rule);
        std::mt19937 random(seed);
        for (int split = 0; split < 6; ++split) {
          // One part, then parts of 1 to 600 points: some a point long,
          // some within the first ten seconds of the one before.
          const std::vector<std::size_t> cuts = randomCuts(fixes.size(), split, 600, random);
          SCOPED_TRACE(testing::Message() << cuts.size() + 1 << " parts");
          expectFigures(countedInParts(fixes, cuts, rule), expected);
        }
      }
    }
  }
}

// A ride of a point a second that loses its signal now and then, for a
// minute, a few, or exactly the split of 60 s: each part on its own in
// distance, moving time and top speed, the whole in duration.
TEST(PathFiguresTest, APathSplitAtGapsCountsNoJumpAcrossThem) {
  const FigureRules rule{1000, 0.5};
  for (unsigned seed = 1; seed <= 3; ++seed) {
    std::vector<Fix> fixes = ride(seed, 1500, 1'000'000'000);
    std::mt19937 random(seed);
    std::int64_t shift = 0;
    double north = 0;  // the ride goes on a kilometre away after a gap
    for (Fix& fix : fixes) {
      if (random() % 40 == 0) {
        const std::int64_t gaps[] = {60, 61, 300, 3600};
        shift += gaps[random() % 4];
        north += 0.01;
      }
      fix.latitude += north;
      if (fix.time) fix.time->seconds += shift;
    }
    const Expected expected = expectedFigures(fixes, rule, 60'000'000'000);
    const Expected unsplit = expectedFigures(fixes, rule);
    EXPECT_LT(expected.distanceNanometres, unsplit.distanceNanometres);
    EXPECT_EQ(expected.duration, unsplit.duration);
    for (int split = 0; split < 6; ++split) {
      const std::vector<std::size_t> cuts = randomCuts(fixes.size(), split, 200, random);
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << cuts.size() + 1 << " parts");
      expectFigures(countedInParts(fixes, cuts, rule, 60'000'000'000), expected);
    }
  }
}

// Speeding up a point a millisecond, the fastest look-back is the last one,
// over the 4096 points before it: fewer than ten seconds.
TEST(PathFiguresTest, LooksBackOverAtMost4096Points) {
  std::vector<Fix> fixes;
  for (int i = 0; i < 6000; ++i) {
    const double t = i / 1000.0;
    fixes.push_back(
        {45 + 1e-4 * t * t, 7, std::nullopt,
         Instant{1'700'000'000 + i / 1000, static_cast<std::uint32_t>(i % 1000) * 1'000'000}});
  }
  const FigureRules rules;
  const Expected expected = expectedFigures(fixes, rules);
  const PathStatistics counted = countedInParts(fixes, {3000, 5000}, rules);
  expectFigures(counted, expected);
  // 45 + 1e-4 t^2 degrees: some 22.2 m/s^2, over 4.096 s before the end.
  EXPECT_NEAR(counted.topSpeed, 2 * 1e-4 * (5.999 - 2.048) * 111132.954, 0.5);
}

// A part's first altitudes leave the level before it open until they move
// it whatever it was: joined, the climb is that of the whole.
TEST(PathFiguresTest, ClimbAcrossAPartThatNeverDecidesTheLevel) {
  std::vector<Fix> fixes;
  for (const std::int64_t altitude : {10000, 10400, 9700, 10300, 9900, 10200, 10100}) {
    fixes.push_back({45, 7, altitude, std::nullopt});
  }
  const FigureRules rules{1000, 0.5};
  for (std::size_t cut = 1; cut < fixes.size(); ++cut) {
    SCOPED_TRACE(cut);
    expectFigures(countedInParts(fixes, {cut}, rules), expectedFigures(fixes, rules));
  }
}

TEST(PathFiguresTest, ReadsCoordinatesAndAltitudesAsAReaderDoes) {
  const struct {
    const char* text;
    double value;
  } coordinates[] = {{"51.5074", 51.5074},
                     {"-0.1278", -0.1278},
                     {"+12.5", 12.5},
                     {".5", 0.5},
                     {"7.", 7.0},
                     {"180", 180.0},
                     {"-89.999999999999", -89.999999999999},
                     {"0.00000000000000000012", 1.2e-19},
                     {"12.3456789012345678", 12.3456789012345678}};
  for (const auto& c : coordinates) EXPECT_EQ(coordinateValue(c.text), c.value) << c.text;
  const struct {
    const char* text;
    bool counts;
    std::int64_t hundredths;
  } altitudes[] = {{"1234", true, 1234},
                   {"-150", true, -150},
                   {"+7", true, 7},
                   {"0000000000002147483647", true, 2147483647},
                   {"-2147483648", true, -2147483648LL},
                   {"2147483648", false, 0},
                   {"99999999999999999999999", false, 0}};
  for (const auto& a : altitudes) {
    std::int64_t value = 0;
    EXPECT_EQ(altitudeValue(a.text, value), a.counts) << a.text;
    if (a.counts) {
      EXPECT_EQ(value, a.hundredths) << a.text;
    }
  }
}

}  // namespace
}  // namespace orvatrace
