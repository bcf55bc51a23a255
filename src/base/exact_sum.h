#ifndef ORVATRACE_BASE_EXACT_SUM_H_
#define ORVATRACE_BASE_EXACT_SUM_H_

#include <cstdint>

namespace orvatrace {

// A sum of amounts counted in 1/Units of a unit (nanometres of metres,
// nanoseconds of seconds, ...), kept exactly as whole units and the rest:
// the same amounts give the same sum in any grouping and order, and no
// log's sum comes near its limit (2^64 units).
template <std::uint32_t Units>
struct ExactSum {
  std::uint64_t whole = 0;
  std::uint32_t part = 0;  // below Units

  void add(std::uint64_t amount) {
    whole += amount / Units;
    addPart(static_cast<std::uint32_t>(amount % Units));
  }
  void add(const ExactSum& other) {
    whole += other.whole;
    addPart(other.part);
  }
  // This minus `earlier`, which is not more.
  ExactSum since(const ExactSum& earlier) const {
    ExactSum difference;
    difference.whole = whole - earlier.whole;
    if (part >= earlier.part) {
      difference.part = part - earlier.part;
    } else {
      --difference.whole;
      difference.part = part + Units - earlier.part;
    }
    return difference;
  }
  bool any() const { return whole != 0 || part != 0; }
  double value() const { return static_cast<double>(whole) + static_cast<double>(part) / Units; }

 private:
  void addPart(std::uint32_t amount) {
    part += amount;
    if (part >= Units) {
      part -= Units;
      ++whole;
    }
  }
};

inline constexpr std::uint32_t kBillion = 1'000'000'000;

}  // namespace orvatrace

#endif  // ORVATRACE_BASE_EXACT_SUM_H_
