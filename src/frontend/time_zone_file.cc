#include "frontend/time_zone_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/console.h"

namespace orvatrace {
namespace {

// A zone's file is small; a larger one is not a zone's.
constexpr std::size_t kMaxZoneFile = std::size_t{1} << 20;

// Whether `part` is a name that Windows keeps for a device (CON, NUL,
// COM1, ..., with any extension), which no zone has: opening it would read
// the console or a port.
bool isDeviceName(std::string_view part) {
  const std::string_view stem = part.substr(0, part.find('.'));
  std::string upper;
  for (const char c : stem) upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '0' && upper[3] <= '9';
}

// Whether `name` names a file under the database's folder and nothing
// outside it: parts of the database's characters, joined by "/".
bool isZoneName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || isDeviceName(part)) return false;
    for (const char c : part) {
      const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '+' || c == '.';
      if (!allowed) return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

std::shared_ptr<const TimeZoneRules> loadTimeZone(std::string_view name, std::string& problem) {
  const char* tzdir = std::getenv("TZDIR");
  const std::filesystem::path folder =
      tzdir != nullptr && *tzdir != '\0' ? platform::filePath(tzdir) : platform::timeZoneFolder();
  const std::string where = platform::nameText(folder);
  if (!isZoneName(name)) {
    problem = "'" + std::string(name) + "' is no time zone name, such as Europe/Paris";
    return nullptr;
  }
  const std::filesystem::path file = folder / platform::filePath(name);
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    problem = "unknown time zone '" + std::string(name) + "' (no such file in " + where + ")";
    return nullptr;
  }
  std::string bytes;
  bytes.resize(kMaxZoneFile + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  auto rules = std::make_shared<TimeZoneRules>();
  std::string error;
  if (in.bad() || bytes.size() > kMaxZoneFile || !rules->read(bytes, error)) {
    if (error.empty()) error = "not a TZif file";
    problem = "time zone '" + std::string(name) + "': " + platform::nameText(file) + " is " + error;
    return nullptr;
  }
  return rules;
}

}  // namespace orvatrace
