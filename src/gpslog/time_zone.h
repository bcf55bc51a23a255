#ifndef ORVATRACE_GPSLOG_TIME_ZONE_H_
#define ORVATRACE_GPSLOG_TIME_ZONE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvatrace {

// The rules of a time zone as a TZif file holds them (RFC 8536, versions 1
// to 4): the offset from UTC of its local time through its history, and,
// for the times after its last transition, the footer's TZ rule (POSIX:
// a standard offset and a daylight-saving one between two dates a year).
// Before the first transition, the first local time type holds.
//
// Read once; then const, and shared by any threads.
class TimeZoneRules {
 public:
  // Reads the bytes of a TZif file. Returns false, with what is wrong in
  // `error`, when they are not one (or hold leap seconds, which no zone of
  // local time does).
  bool read(std::string_view bytes, std::string& error);

  // The UTC instants (seconds since 1970) whose local time is `local`
  // (seconds since 1970 as if local time were UTC), the earlier first:
  // none for a local time that a change of the clocks skips, two for one
  // that it repeats. Also the range of local times around `local` that map
  // by the same offset alone, [uniqueFrom, uniqueTo), for a reader to keep.
  struct Match {
    int count = 0;
    std::int64_t utc[2] = {0, 0};
    std::int64_t uniqueFrom = 0;
    std::int64_t uniqueTo = 0;
    std::int32_t offset = 0;  // of the range
  };
  Match fromLocal(std::int64_t local) const;

 private:
  struct Rule {
    bool any = false;           // a footer's rule, else the last type holds
    std::int32_t standard = 0;  // seconds east of UTC
    std::int32_t daylight = 0;
    bool daylightSaving = false;  // a second offset, between the two dates
    struct Date {
      char kind = 'M';  // 'J' (1-365, no 29 February), 'D' (0-365), 'M'
      int day = 0, week = 0, month = 0;
      std::int32_t time = 7200;  // local seconds after midnight
    } start, end;
  };
  struct Transition {
    std::int64_t at;      // UTC
    std::int32_t offset;  // from then on
  };
  bool readRule(std::string_view text);
  // Puts the two transitions of the footer's rule in `year`, in UTC, in
  // `out` from `made` on; returns how many it then holds.
  std::size_t ruleTransitions(int year, std::array<Transition, 6>& out, std::size_t made) const;

  std::vector<Transition> transitions_;  // in order
  std::int32_t firstOffset_ = 0;         // before the first transition
  Rule rule_;
};

// Local times mapped to UTC by a zone's rules, borrowed: the range of
// local times of one offset last looked up is kept, so that a log's times,
// which mostly follow one another, are looked up only when they leave it.
// One thread at a time; a copy keeps its own range.
class LocalTimes {
 public:
  explicit LocalTimes(const TimeZoneRules* rules = nullptr) : rules_(rules) {}
  bool any() const { return rules_ != nullptr; }
  TimeZoneRules::Match fromLocal(std::int64_t local) const {
    if (local >= from_ && local < to_) {
      TimeZoneRules::Match match;
      match.count = 1;
      match.utc[0] = local - offset_;
      return match;
    }
    const TimeZoneRules::Match match = rules_->fromLocal(local);
    if (match.count == 1) {
      from_ = match.uniqueFrom;
      to_ = match.uniqueTo;
      offset_ = match.offset;
    }
    return match;
  }

 private:
  const TimeZoneRules* rules_;
  mutable std::int64_t from_ = 0;
  mutable std::int64_t to_ = 0;
  mutable std::int32_t offset_ = 0;
};

}  // namespace orvatrace

#endif  // ORVATRACE_GPSLOG_TIME_ZONE_H_
