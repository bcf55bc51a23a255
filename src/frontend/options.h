#ifndef ORVATRACE_FRONTEND_OPTIONS_H_
#define ORVATRACE_FRONTEND_OPTIONS_H_

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/timed_paths.h"
#include "frontend/dialogue.h"
#include "kml/kml_path_writer.h"

namespace orvatrace {

// The command line read by the conventions of GNU getopt_long: short options
// may be grouped (-qn Day), a short option's value may follow it at once
// (-w4) or as the next argument, a long option's value follows '=' or comes
// as the next argument (--name=Day, --name Day), a unique start of a long
// option's name stands for it (--desc), and options may stand before,
// between or after the two names. "--" ends the options; "-" is a name.
//
// To add an option: a field below for what it sets, and a row of the table
// in options.cc for how it is spelt, whether it takes a value, its line in
// --help, and how it sets that field. Nothing else reads the table.

// What the command line asks for.
struct Options {
  enum class Action { Convert, Help, Version, Usage };
  Action action = Action::Convert;

  // The answers given as options; their questions are not asked.
  GivenAnswers answers;
  // No banner and no questions (answers still read, one a line).
  bool quiet = false;
  // Whether the document is plain KML or zipped as KMZ: by its name (KMZ
  // for a name that ends in .kmz, in any case), or as --kml or --kmz asks,
  // the last one given. (What the document holds is a kml DocumentForm.)
  enum class Container { ByName, Kml, Kmz };
  Container container = Container::ByName;

  // --time: each path's times, as a gx:Track or a TimeSpan; --time-format
  // and --utc-offset in `time` too. --stats and --split-gap set it as well,
  // the times read for the figures or the parts only (TimeOutput::None)
  // unless --time asks for more; --climb-threshold, --moving-speed and
  // --split-gap in `time` too.
  bool timed = false;
  TimeOptions time;
  // --time-zone given a zone's name (an offset sets time.offsetMinutes as
  // --utc-offset does): its rules are read before the conversion, into
  // time.zone.
  std::string timeZone;
  bool timeZoneGiven = false;
  // --units: of the figures in the paths' descriptions.
  StatisticsUnits units = StatisticsUnits::Metric;
  // The last of --units, --climb-threshold and --moving-speed given, if
  // any, which need --stats.
  std::string_view figureOption;
  // --altitude-mode.
  AltitudeMode altitudeMode = AltitudeMode::Unset;

  // With Convert: the log and the document as given.
  std::string logName;
  std::string documentName;

  // With Usage because an option is wrong: what is wrong, in GNU getopt's
  // words ("unrecognized option '--bogus'"), for one line on standard error
  // after the program's name. For a wrong count of names, the count and
  // the option that took the name after it, if any; empty when no option
  // was given.
  std::string problem;
};

// Whether an option takes a value.
enum class OptionValue {
  None,      // --quiet
  Required,  // --name=TEXT, --name TEXT, -nTEXT, -n TEXT
  Optional,  // --time or --time=span; -t or -tspan (never the next argument)
};

// A row of the table of options.
struct OptionRow {
  char shortName;             // '\0' for a long name alone
  std::string_view longName;  // without the "--"
  OptionValue value;
  std::string_view valueName;  // in --help: the TEXT of --name=TEXT
  std::string_view help;       // its line in --help, after the option's form
  // Sets what the option asks for in `options`; `value` is empty when none
  // was given. Returns false when the value is not one the option takes
  // ("invalid argument 'x' for '--time'"), with what is wrong with it in
  // options.problem if there is more to say.
  bool (*apply)(Options& options, std::optional<std::string_view> value);
};

// The table, in the order --help lists it.
std::span<const OptionRow> optionRows();

// Reads `arguments`, those after the program's name, in order. The first of
// --help, --version and a wrong option ends the reading and decides the
// action (Help, Version, or Usage with its problem), wherever it stands
// among the names, as with getopt_long: `--help trip.log` shows the help,
// `--bogus --help` is Usage, `--version --bogus` is Version. Only once all
// the options are read is a count of names other than two Usage.
// `isPlatformHelp` tells an argument that asks for help in the platform's
// own way ("/?" on Windows), which counts as --help where a name could
// stand before "--".
Options readOptions(const std::vector<std::string>& arguments,
                    bool (*isPlatformHelp)(std::string_view argument));

// Writes the list of options for --help, a line each, within 80 columns.
void writeOptionList(std::ostream& out);

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_OPTIONS_H_
