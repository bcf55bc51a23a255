#ifndef ORVATRACE_FRONTEND_CONSOLE_TEXTS_H_
#define ORVATRACE_FRONTEND_CONSOLE_TEXTS_H_

#include <string_view>

namespace orvatrace::texts {

// The banner is the version line, then the rest.
inline constexpr std::string_view kVersion = "Orvatrace v1.0 by Ilvesko\n";
// Follows the version line for --version.
inline constexpr std::string_view kVersionNotice =
    "Copyright (C) 2026 the Orvatrace authors\n"
    "License MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";
inline constexpr std::string_view kBannerRest =
    "https://ilvesko.example/orvatrace\n"
    "=====================================\n\n";
inline constexpr std::string_view kUsage =
    "Usage: <program> <gps data input file> <kml output file>\n";

// Follow the banner and the usage text for --help, with the list of
// options between them.
inline constexpr std::string_view kHelpIntroduction =
    "\n"
    "Converts a GPS track log into a KML 2.2 document with one line per path.\n"
    "It asks for the document's name and description, the line colour\n"
    "(aabbggrr, such as ff0000ff), the line width and the polygon colour, and\n"
    "writes the document, replacing the file if there is one. Answers can come\n"
    "from a file: orvatrace trip.log trip.kml < answers.txt\n"
    "or as options, whose questions are then not asked:\n"
    "  orvatrace -n Trip -d '' -c ff0000ff -w 4 -p 7f00ff00 trip.log trip.kml\n"
    "A log named - is standard input, when every answer is an option; a\n"
    "document named - is standard output, and the console texts then go to\n"
    "standard error.\n"
    "\n"
    "Options, which may stand before, between or after the names (-- ends them):\n";
inline constexpr std::string_view kHelpRest =
    "\n"
    "The log holds whitespace-separated records. A path begins with a record\n"
    "whose third field is Start; a point is two labels, latitude, longitude\n"
    "and altitude in hundredths of a metre:\n"
    "  2026-06-14 07:02:11 Start 0\n"
    "  2026-06-14 07:02:21 60.1703070 24.9386994 1450\n"
    "\n"
    "A document whose name ends in .kmz (in any case) is written as KMZ, a zip\n"
    "holding the KML document as doc.kml, a fifth of its size or less, which\n"
    "Google Earth, GDAL and most map viewers open as they open KML.\n"
    "\n"
    "Exit status: 0 the document is complete; 1 a file could not be opened,\n"
    "read or written, the console failed or memory ran out; 2 the arguments\n"
    "or options are wrong.\n";

inline constexpr std::string_view kNameQuestion = "Name: ";
inline constexpr std::string_view kDescriptionQuestion = "Description: ";
inline constexpr std::string_view kLineColorQuestion =
    "Line color [AABBGGRR] - A=Alpha, B=Blue, G=Green, R=Red - Values [00-FF]:";
inline constexpr std::string_view kLineWidthQuestion = "Line width:";
inline constexpr std::string_view kPolyColorQuestion = "Line Style Color [AABBGGRR]: ";

// Without a line end, unlike the other messages: the text is fixed byte for
// byte, and what follows it on the console is the shell's.
inline constexpr std::string_view kOpenError = "File Open Error!";
inline constexpr std::string_view kSameFileError = "Same File Error!\n";
inline constexpr std::string_view kReadError = "File Read Error!\n";
inline constexpr std::string_view kWriteError = "File Write Error!\n";
inline constexpr std::string_view kConsoleReadError = "Console Read Error!\n";
inline constexpr std::string_view kMemoryError = "Memory Error!\n";
// "Field Length Error! <log>:<line>: field longer than 1 MiB"
inline constexpr std::string_view kFieldLengthError = "Field Length Error! ";
inline constexpr std::string_view kFieldLengthDetail = ": field longer than 1 MiB\n";

// Shown before the program waits to end in a console window of its own.
inline constexpr std::string_view kCloseWindowPrompt = "\nPress Enter to close this window.";

// "Warning: the line color <problem>\n", as soon as the answer is given.
inline constexpr std::string_view kLineColorHint = "Warning: the line color ";
inline constexpr std::string_view kLineWidthHint = "Warning: the line width ";
inline constexpr std::string_view kPolyColorHint = "Warning: the polygon color ";
inline constexpr std::string_view kColorNotHexadecimal =
    "is not 8 hexadecimal digits; the form is aabbggrr (alpha, blue, green, red), such as "
    "ff0000ff";
inline constexpr std::string_view kColorInvisible =
    "has alpha 00 and is invisible; the form is aabbggrr (alpha, blue, green, red)";
inline constexpr std::string_view kWidthNotPositive = "is not a positive number";

inline constexpr std::string_view kCutShortWarning =
    "record cut short by the end of the log, not written";
inline constexpr std::string_view kBadAltitudeWarning =
    "altitude is not an integer, point not written";
inline constexpr std::string_view kUnreadableCoordinatesWarning =
    "latitude or longitude is not a decimal number in range, point written as it stands";
inline constexpr std::string_view kNoValidTimeWarning =
    "labels hold no valid date and time, point left out of the track";
inline constexpr std::string_view kTimeNotUsedWarning =
    "labels hold no valid date and time, point kept in the line, its time not used";
inline constexpr std::string_view kTimeBackwardWarning =
    "time earlier than one before it in its path, point kept";
inline constexpr std::string_view kPathWithoutTimeWarning =
    "no point of the path has a valid time, path written without times";
// "local time that <zone> skips" before each.
inline constexpr std::string_view kTimeSkippedWarning =
    " skips as its clocks go forward, point left out of the track";
inline constexpr std::string_view kSkippedTimeNotUsedWarning =
    " skips as its clocks go forward, point kept in the line, its time not used";
inline constexpr std::string_view kTimesTakenAsUtcWarning =
    "times without a zone taken as UTC; --utc-offset=+hh:mm gives their offset";

}  // namespace orvatrace::texts

#endif  // ORVATRACE_FRONTEND_CONSOLE_TEXTS_H_
