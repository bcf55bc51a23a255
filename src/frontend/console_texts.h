#ifndef ORVATRACE_FRONTEND_CONSOLE_TEXTS_H_
#define ORVATRACE_FRONTEND_CONSOLE_TEXTS_H_

#include <string_view>

namespace orvatrace::texts {

inline constexpr std::string_view kBanner =
    "Orvatrace v1.0 by Ilvesko\n"
    "https://ilvesko.example/orvatrace\n"
    "=====================================\n\n";
inline constexpr std::string_view kUsage =
    "Usage: <program> <gps data input file> <kml output file>\n";

inline constexpr std::string_view kNameQuestion = "Name: ";
inline constexpr std::string_view kDescriptionQuestion = "Description: ";
inline constexpr std::string_view kLineColorQuestion =
    "Line color [AABBGGRR] - A=Alpha, B=Blue, G=Green, R=Red - Values [00-FF]:";
inline constexpr std::string_view kLineWidthQuestion = "Line width:";
inline constexpr std::string_view kPolyColorQuestion = "Line Style Color [AABBGGRR]: ";

inline constexpr std::string_view kOpenError = "File Open Error!";
inline constexpr std::string_view kSameFileError = "Same File Error!\n";
inline constexpr std::string_view kReadError = "File Read Error!\n";
inline constexpr std::string_view kWriteError = "File Write Error!\n";
// Followed by "<log>:<line>: field longer than 1 MiB".
inline constexpr std::string_view kFieldLengthError = "Field Length Error! ";

inline constexpr std::string_view kCutShortWarning =
    "record cut short by the end of the log, not written";
inline constexpr std::string_view kBadAltitudeWarning =
    "altitude is not an integer, point not written";

}  // namespace orvatrace::texts

#endif  // ORVATRACE_FRONTEND_CONSOLE_TEXTS_H_
