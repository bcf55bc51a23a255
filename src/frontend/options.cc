#include "frontend/options.h"

#include <algorithm>

namespace orvatrace {
namespace {

using Value = std::optional<std::string_view>;

// Sets `answer` to the option's value, which the row requires.
bool setAnswer(std::optional<std::string>& answer, Value value) {
  answer = std::string(*value);
  return true;
}

// A value an option takes by its name.
template <typename T>
struct Named {
  std::string_view name;
  T value;
};

// Sets `chosen` to the value named `name` among `named`; false when none is.
template <typename T, std::size_t N>
bool pick(std::string_view name, const Named<T> (&named)[N], T& chosen) {
  for (const Named<T>& entry : named) {
    if (entry.name == name) {
      chosen = entry.value;
      return true;
    }
  }
  return false;
}

// Without a value the form is track. When the option is repeated, the last form counts.
bool setTime(Options& options, Value value) {
  options.timed = true;
  if (!value || *value == "track") {
    options.time.output = TimeOutput::Track;
  } else if (*value == "span") {
    options.time.output = TimeOutput::Span;
  } else {
    options.problem = "the forms are track and span";
    return false;
  }
  return true;
}

// Times read, written only if --time asks for them.
void readTimes(Options& options) {
  if (!options.timed) {
    options.timed = true;
    options.time.output = TimeOutput::None;
  }
}

bool setStatistics(Options& options) {
  options.time.statistics = true;
  readTimes(options);
  return true;
}

// A duration: a number of seconds, or numbers of hours, minutes and seconds
// in that order, each followed by its unit (1h30m, 10m, 90s), each below
// 10^9.
bool readDuration(std::string_view text, std::int64_t& seconds) {
  constexpr std::string_view kUnits = "hms";
  constexpr std::int64_t kUnitSeconds[] = {3600, 60, 1};
  if (text.empty()) return false;
  std::int64_t total = 0;
  std::size_t nextUnit = 0;  // units go from hours down
  while (!text.empty()) {
    // At most nine digits: a tenth is then no unit.
    const std::size_t digits =
        std::min({text.find_first_not_of("0123456789"), text.size(), std::size_t{9}});
    std::int64_t number = 0;
    for (const char digit : text.substr(0, digits)) number = number * 10 + (digit - '0');
    if (digits == 0) return false;
    text.remove_prefix(digits);
    if (text.empty()) {
      // A bare number is seconds, alone.
      if (nextUnit != 0) return false;
      total = number;
      break;
    }
    const std::size_t unit = kUnits.find(text[0], nextUnit);
    if (unit == std::string_view::npos) return false;
    total += number * kUnitSeconds[unit];
    nextUnit = unit + 1;
    text.remove_prefix(1);
  }
  seconds = total;
  return true;
}

bool setSplitGap(Options& options, Value value) {
  if (!readDuration(*value, options.time.splitGap)) {
    options.problem = "the form is 90s, 10m, 1h30m or a number of seconds";
    return false;
  }
  readTimes(options);
  return true;
}

// A decimal number of at most `decimals` decimals (digits, a point and
// digits), below 10^9, in units of 10^-decimals.
bool readDecimal(std::string_view text, int decimals, std::int64_t& units) {
  std::int64_t value = 0;
  int whole = 0, after = -1;
  for (const char c : text) {
    if (c == '.' && after < 0) {
      after = 0;
    } else if (c >= '0' && c <= '9' && (after < 0 ? ++whole <= 9 : ++after <= decimals)) {
      value = value * 10 + (c - '0');
    } else {
      return false;
    }
  }
  if (whole == 0 && after <= 0) return false;
  for (int i = std::max(after, 0); i < decimals; ++i) value *= 10;
  units = value;
  return true;
}

bool setUnits(Options& options, Value value) {
  constexpr Named<StatisticsUnits> kUnits[] = {{"metric", StatisticsUnits::Metric},
                                               {"imperial", StatisticsUnits::Imperial},
                                               {"nautical", StatisticsUnits::Nautical}};
  options.figureOption = "units";
  if (pick(*value, kUnits, options.units)) return true;
  options.problem = "the units are metric, imperial and nautical";
  return false;
}

bool setClimbThreshold(Options& options, Value value) {
  options.figureOption = "climb-threshold";
  if (readDecimal(*value, 2, options.time.rules.climbThreshold)) return true;
  options.problem = "the threshold is in metres, at most two decimals, such as 10 or 2.5";
  return false;
}

bool setMovingSpeed(Options& options, Value value) {
  std::int64_t thousandths = 0;
  options.figureOption = "moving-speed";
  if (readDecimal(*value, 3, thousandths)) {
    options.time.rules.movingSpeed = static_cast<double>(thousandths) / 1000;
    return true;
  }
  options.problem = "the speed is in metres a second, at most three decimals, such as 0.5";
  return false;
}

bool setTimeFormat(Options& options, Value value) {
  // The text that compile() gives for a bad format becomes the detail that Reader::apply() adds to
  // its message.
  std::string error;
  if (options.time.format.compile(*value, error)) return true;
  options.problem = std::move(error);
  return false;
}

bool setUtcOffset(Options& options, Value value) {
  if (LabelTimeReader::readOffset(*value, options.time.offsetMinutes)) {
    options.time.offsetGiven = true;
    options.timeZone.clear();  // the last of the two holds
    return true;
  }
  options.problem = "the form is +hh:mm or -hh:mm, such as +03:00";
  return false;
}

bool setTimeZone(Options& options, Value value) {
  options.time.offsetGiven = true;
  options.timeZoneGiven = true;
  if (LabelTimeReader::readOffset(*value, options.time.offsetMinutes)) {
    options.timeZone.clear();
  } else {
    options.timeZone = std::string(*value);
  }
  return true;
}

bool setAltitudeMode(Options& options, Value value) {
  constexpr Named<AltitudeMode> kModes[] = {{"clampToGround", AltitudeMode::ClampToGround},
                                            {"relativeToGround", AltitudeMode::RelativeToGround},
                                            {"absolute", AltitudeMode::Absolute}};
  if (pick(*value, kModes, options.altitudeMode)) return true;
  options.problem = "the modes are clampToGround, relativeToGround and absolute";
  return false;
}

// --help and --version, which end the reading of the arguments.
bool setAction(Options& options, Options::Action action) {
  options.action = action;
  return true;
}

constexpr OptionRow kRows[] = {
    {'n', "name", OptionValue::Required, "TEXT", "the document's name; not asked then",
     [](Options& o, Value v) { return setAnswer(o.answers.name, v); }},
    {'d', "description", OptionValue::Required, "TEXT", "its description; not asked then",
     [](Options& o, Value v) { return setAnswer(o.answers.description, v); }},
    {'c', "line-color", OptionValue::Required, "AABBGGRR",
     "the line colour, such as ff0000ff; not asked then",
     [](Options& o, Value v) { return setAnswer(o.answers.lineColor, v); }},
    {'w', "line-width", OptionValue::Required, "WIDTH", "the line width; not asked then",
     [](Options& o, Value v) { return setAnswer(o.answers.lineWidth, v); }},
    {'p', "poly-color", OptionValue::Required, "AABBGGRR", "the polygon colour; not asked then",
     [](Options& o, Value v) { return setAnswer(o.answers.polyColor, v); }},
    {'q', "quiet", OptionValue::None, "",
     "no banner and no questions; the answers not given\nas options are still read, one a line",
     [](Options& o, Value) { return o.quiet = true; }},
    {'\0', "kmz", OptionValue::None, "",
     "write KMZ, the document zipped, whatever its name;\na name that ends in .kmz asks for it too",
     [](Options& o, Value) {
       o.container = Options::Container::Kmz;
       return true;
     }},
    {'\0', "kml", OptionValue::None, "", "write plain KML, whatever the document's name",
     [](Options& o, Value) {
       o.container = Options::Container::Kml;
       return true;
     }},
    {'\0', "time", OptionValue::Optional, "FORM",
     "each path's times from its points' labels: a track\nthat plays in time (track, the "
     "default) or the\ntime span of the line (span)",
     setTime},
    {'\0', "time-format", OptionValue::Required, "FORMAT",
     "how the labels, joined by a space, give the time,\nsuch as '%m/%d/%Y %H:%M:%S'",
     setTimeFormat},
    {'\0', "utc-offset", OptionValue::Required, "+HH:MM",
     "the offset of times without a zone; else UTC", setUtcOffset},
    {'\0', "time-zone", OptionValue::Required, "ZONE",
     "the time zone of times without one, such as\nEurope/Paris (with its daylight saving) or "
     "+03:00",
     setTimeZone},
    {'\0', "split-gap", OptionValue::Required, "DURATION",
     "a path goes on in a new part where its times\nleave a gap longer than DURATION (90s, 10m, "
     "1h30m)",
     setSplitGap},
    {'\0', "altitude-mode", OptionValue::Required, "MODE",
     "the altitudes from the ground (relativeToGround),\nthe sea (absolute) or none "
     "(clampToGround)",
     setAltitudeMode},
    {'\0', "stats", OptionValue::None, "",
     "each path's figures: distance, time, moving time,\nspeeds, climb and descent",
     [](Options& o, Value) { return setStatistics(o); }},
    {'\0', "units", OptionValue::Required, "UNITS",
     "the figures' units in the paths' descriptions:\nmetric (the default), imperial or nautical",
     setUnits},
    {'\0', "climb-threshold", OptionValue::Required, "M",
     "the rise or fall in metres that the climb counts:\n10 unless given; 0 counts every rise",
     setClimbThreshold},
    {'\0', "moving-speed", OptionValue::Required, "M/S",
     "the speed over 10 s from which a path is moving:\n0.5 unless given", setMovingSpeed},
    {'h', "help", OptionValue::None, "", "show this help and end",
     [](Options& o, Value) { return setAction(o, Options::Action::Help); }},
    {'\0', "version", OptionValue::None, "", "show the version and end",
     [](Options& o, Value) { return setAction(o, Options::Action::Version); }},
};

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Reads the arguments in order, into `options` and `names`.
class Reader {
 public:
  Reader(const std::vector<std::string>& arguments, bool (*isPlatformHelp)(std::string_view),
         Options& options)
      : arguments_(arguments), isPlatformHelp_(isPlatformHelp), options_(options) {}

  // Whether any option was given, and what the last option to take the
  // argument after it took ("option '-n' took 'trip.log' as its value").
  bool sawOption() const { return sawOption_; }
  const std::string& lastTakenValue() const { return lastTakenValue_; }

  // Reads the arguments in order, as getopt_long does, with the names among
  // the options as its permutation allows, up to a "--". The first of
  // --help, --version and a wrong option ends the reading, and decides the
  // action: what follows it is never looked at, as a getopt_long loop that
  // acts on each option in turn never looks at it.
  void readAll(std::vector<std::string_view>& names) {
    bool optionsEnded = false;
    while (next_ < arguments_.size()) {
      const std::string_view argument = arguments_[next_++];
      if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
        if (!optionsEnded && isPlatformHelp_(argument)) {
          setAction(options_, Options::Action::Help);
          return;
        }
        names.push_back(argument);
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (!(argument.starts_with("--") ? readLong(argument.substr(2))
                                              : readShort(argument.substr(1)))) {
        return;
      }
    }
  }

 private:
  // Each of these returns whether the reading goes on: false after a wrong
  // option, and after --help or --version.
  bool readLong(std::string_view body) {
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const OptionRow* row = nullptr;
    std::vector<const OptionRow*> candidates;
    for (const OptionRow& candidate : kRows) {
      if (candidate.longName == name) {
        row = &candidate;
        break;
      }
      if (candidate.longName.starts_with(name)) candidates.push_back(&candidate);
    }
    if (row == nullptr && candidates.size() == 1) row = candidates.front();
    if (row == nullptr && candidates.size() > 1) {
      // The argument whole, its value too, as getopt_long names it.
      std::string problem =
          "option " + quoted("--" + std::string(body)) + " is ambiguous; possibilities:";
      for (const OptionRow* candidate : candidates) {
        problem += " " + quoted("--" + std::string(candidate->longName));
      }
      return fail(std::move(problem));
    }
    if (row == nullptr) return fail("unrecognized option " + quoted("--" + std::string(body)));
    const std::string longForm = "--" + std::string(row->longName);
    Value value;
    if (equals != std::string_view::npos) {
      if (row->value == OptionValue::None) {
        return fail("option " + quoted(longForm) + " doesn't allow an argument");
      }
      value = body.substr(equals + 1);
    } else if (row->value == OptionValue::Required) {
      if (next_ == arguments_.size()) {
        return fail("option " + quoted(longForm) + " requires an argument");
      }
      value = takeNextAsValue(longForm);
    }
    return apply(*row, value, longForm);
  }

  // `group` is one or more short options after the '-'.
  bool readShort(std::string_view group) {
    // Options without a value can be strung together, and the first one that takes a value ends
    // the group. "-qnTrip" sets quiet and the name "Trip"; "-qn Trip" does the same with the next
    // argument. An '=' is not special here: "-n=Trip" gives "=Trip".
    while (!group.empty()) {
      const char name = group.front();
      group.remove_prefix(1);
      const auto row = std::find_if(std::begin(kRows), std::end(kRows), [&](const OptionRow& r) {
        // Rows without a short form must not match a '\0' character in the group.
        return r.shortName != '\0' && r.shortName == name;
      });
      if (row == std::end(kRows)) return fail("invalid option -- " + quoted({&name, 1}));
      const std::string shortForm = "-" + std::string(1, name);
      if (row->value == OptionValue::None) {
        if (!apply(*row, {}, shortForm)) return false;
        continue;
      }
      // The rest of the group, if any, is the value.
      Value value;
      if (!group.empty()) {
        value = group;
      } else if (row->value == OptionValue::Required) {
        if (next_ == arguments_.size()) {
          return fail("option requires an argument -- " + quoted({&name, 1}));
        }
        value = takeNextAsValue(shortForm);
      }
      return apply(*row, value, shortForm);
    }
    return true;
  }

  // The argument after an option, taken as its value: a name meant as the
  // log is often taken so, which the line on a wrong count of names tells.
  std::string_view takeNextAsValue(const std::string& form) {
    lastTakenValue_ =
        "option " + quoted(form) + " took " + quoted(arguments_[next_]) + " as its value";
    return arguments_[next_++];
  }

  bool apply(const OptionRow& row, Value value, const std::string& form) {
    sawOption_ = true;
    if (row.apply(options_, value)) return options_.action == Options::Action::Convert;
    const std::string detail = std::move(options_.problem);
    return fail("invalid argument " + quoted(*value) + " for " + quoted(form) +
                (detail.empty() ? "" : "; " + detail));
  }

  // Returns false in every case, so that callers can return its result directly.
  bool fail(std::string problem) {
    options_.action = Options::Action::Usage;
    options_.problem = std::move(problem);
    return false;
  }

  const std::vector<std::string>& arguments_;
  bool (*isPlatformHelp_)(std::string_view);
  Options& options_;
  std::size_t next_ = 0;
  bool sawOption_ = false;
  std::string lastTakenValue_;
};

// The line for a count of names other than two after the options of a
// conversion. Without options the usage text stands alone, as it always
// has.
std::string wrongNameCount(std::size_t count, const Reader& reader) {
  if (!reader.sawOption()) return {};
  // For "-n trip.log out.kml" this gives "1 name after the options, where a log and a document are
  // wanted; option '-n' took 'trip.log' as its value".
  std::string problem = std::to_string(count) + (count == 1 ? " name" : " names") +
                        " after the options, where a log and a document are wanted";
  if (!reader.lastTakenValue().empty()) problem += "; " + reader.lastTakenValue();
  return problem;
}

}  // namespace

std::span<const OptionRow> optionRows() { return kRows; }

Options readOptions(const std::vector<std::string>& arguments,
                    bool (*isPlatformHelp)(std::string_view argument)) {
  Options options;
  std::vector<std::string_view> names;
  Reader reader(arguments, isPlatformHelp, options);
  reader.readAll(names);
  // --help, --version or a wrong option decided; the names are counted only
  // for a conversion.
  if (options.action != Options::Action::Convert) return options;
  // The options of the times without --time would change nothing.
  if (!options.timed && (options.time.format.given() || options.time.offsetGiven)) {
    options.action = Options::Action::Usage;
    options.problem = std::string("option '--") +
                      (options.time.format.given() ? "time-format"
                       : options.timeZoneGiven     ? "time-zone"
                                                   : "utc-offset") +
                      "' needs '--time', '--split-gap' or '--stats'";
    return options;
  }
  if (!options.time.statistics && !options.figureOption.empty()) {
    options.action = Options::Action::Usage;
    options.problem = "option '--" + std::string(options.figureOption) + "' needs '--stats'";
    return options;
  }
  if (names.size() != 2) {
    options.action = Options::Action::Usage;
    options.problem = wrongNameCount(names.size(), reader);
  } else {
    options.logName = names[0];
    options.documentName = names[1];
  }
  return options;
}

void writeOptionList(std::ostream& out) {
  const auto form = [](const OptionRow& row) {
    std::string text = row.shortName != '\0' ? std::string("-") + row.shortName + ", " : "    ";
    text += "--" + std::string(row.longName);
    if (row.value == OptionValue::Required) text += "=" + std::string(row.valueName);
    if (row.value == OptionValue::Optional) text += "[=" + std::string(row.valueName) + "]";
    return text;
  };
  // The widest form sets the column of the help texts. It is "-c, --line-color=AABBGGRR" with 25
  // characters, so with two spaces on either side the texts and their continuation lines start
  // after 29.
  std::size_t width = 0;
  for (const OptionRow& row : kRows) width = std::max(width, form(row).size());
  const std::string indent(2 + width + 2, ' ');
  for (const OptionRow& row : kRows) {
    const std::string text = form(row);
    out << "  " << text << std::string(width - text.size() + 2, ' ');
    std::string_view help = row.help;
    // Writes each part that ends in a line break and indents the next; the last part follows after
    // the loop.
    for (std::size_t end; (end = help.find('\n')) != std::string_view::npos;) {
      out << help.substr(0, end) << '\n' << indent;
      help.remove_prefix(end + 1);
    }
    out << help << '\n';
  }
}

}  // namespace orvatrace
