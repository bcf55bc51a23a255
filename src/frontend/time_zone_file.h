#ifndef ORVATRACE_FRONTEND_TIME_ZONE_FILE_H_
#define ORVATRACE_FRONTEND_TIME_ZONE_FILE_H_

#include <memory>
#include <string>
#include <string_view>

#include "gpslog/time_zone.h"

namespace orvatrace {

// Reads the rules of the time zone `name` (an IANA name, such as
// Europe/Paris) from its TZif file in the database: the folder TZDIR names
// when it is set, and only there; else the system's (see
// platform::timeZoneFolder). Returns none, with `problem` telling what is
// wrong and where the zone was looked for, when the name is no zone there:
// one that is not a name of the database's form (letters, digits, "-",
// "_", "+" and ".", parts joined by "/", none "." or "..", nor a name that
// Windows keeps for a device), a file that is missing, unreadable or not
// TZif.
std::shared_ptr<const TimeZoneRules> loadTimeZone(std::string_view name, std::string& problem);

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_TIME_ZONE_FILE_H_
