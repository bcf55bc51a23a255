#ifndef ORVATRACE_TESTS_TZIF_BYTES_H_
#define ORVATRACE_TESTS_TZIF_BYTES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace orvatrace {

// The bytes of a TZif file of version `version` ('2' to '4', or 0 for 1):
// `offsets` the local time types (seconds east of UTC; the first holds
// before the first transition), `transitions` the UTC times at which
// `types` (indices into offsets) take over, and `footer` the TZ rule.
inline std::string tzifBytes(const std::vector<std::int32_t>& offsets,
                             const std::vector<std::int64_t>& transitions,
                             const std::vector<unsigned char>& types, const std::string& footer,
                             char version = '2') {
  const auto u32 = [](std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
  };
  const auto block = [&](std::string& out, bool wide) {
    out += "TZif";
    out += version;
    out += std::string(15, '\0');
    for (const std::size_t count : {std::size_t{0}, std::size_t{0}, std::size_t{0},
                                    transitions.size(), offsets.size(), std::size_t{4}}) {
      u32(out, static_cast<std::uint32_t>(count));
    }
    for (const std::int64_t t : transitions) {
      if (wide) u32(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(t) >> 32));
      u32(out, static_cast<std::uint32_t>(t));
    }
    for (const unsigned char type : types) out += static_cast<char>(type);
    for (const std::int32_t offset : offsets) {
      u32(out, static_cast<std::uint32_t>(offset));
      out += '\0';
      out += '\0';
    }
    out += std::string("ABC", 4);
  };
  std::string bytes;
  block(bytes, false);
  if (version == 0) return bytes;
  block(bytes, true);
  return bytes + "\n" + footer + "\n";
}

}  // namespace orvatrace

#endif  // ORVATRACE_TESTS_TZIF_BYTES_H_
