#include "frontend/run_converter.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

#include "convert/convert_log.h"
#include "frontend/console_texts.h"
#include "frontend/dialogue.h"
#include "frontend/document_bound.h"
#include "frontend/document_file.h"
#include "frontend/log_file.h"
#include "frontend/options.h"
#include "frontend/outcome_report.h"
#include "frontend/spool_files.h"
#include "frontend/time_zone_file.h"
#include "frontend/warning_reporter.h"
#include "kml/kml_path_writer.h"
#include "platform/console.h"
#include "platform/console_output.h"
#include "platform/file_primitives.h"
#include "platform/files.h"
#include "zip/deflated_document.h"

namespace orvatrace {
namespace {

namespace fs = std::filesystem;

// The log and the document, open, and the spool of a timed document.
struct Files {
  LogFile log;
  DocumentFile document;
  std::optional<SpoolFiles> spool;  // a timed document's
};

// The name "-" stands for standard input as the log, standard output as the
// document.
constexpr std::string_view kStandardStreamName = "-";

// True when the document goes to standard output: named "-", or a name of
// the file, pipe or terminal that standard output writes (/dev/stdout, the
// file it is redirected to). It is then written there directly.
bool documentIsStandardOutput(const Options& options) {
  return options.documentName == kStandardStreamName ||
         platform::isSameFile(platform::kStandardOutput, platform::filePath(options.documentName));
}

bool answersAllGiven(const GivenAnswers& answers) {
  return answers.name && answers.description && answers.lineColor && answers.lineWidth &&
         answers.polyColor;
}

// The folder for a timed document's spool: the document's own, that of the
// file its links lead to; none for a document written directly (standard
// output, a pipe, a device).
fs::path spoolFolder(const DocumentFile& document, const fs::path& documentPath) {
  fs::path target;
  if (document.writtenDirectly() || platform::followLinks(documentPath, target)) return {};
  const fs::path folder = target.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// Whether the document is written as KMZ: as the options say, or else
// when its name ends in .kmz, in any case.
bool writesKmz(const Options& options) {
  switch (options.container) {
    case Options::Container::Kml:
      return false;
    case Options::Container::Kmz:
      return true;
    case Options::Container::ByName:
      break;
  }
  const std::string_view name = options.documentName;
  constexpr std::string_view kExtension = ".kmz";
  return name.size() >= kExtension.size() &&
         std::equal(
             kExtension.begin(), kExtension.end(), name.end() - kExtension.size(),
             [](char lower, char c) { return lower == (c >= 'A' && c <= 'Z' ? c + 32 : c); });
}

// Opens both files. Returns the message to show when one cannot be opened,
// or an empty text; the detail goes to `errors`. The log is opened first, so
// that a mistyped log name leaves the document untouched, and the document
// is a new file until it is complete (see DocumentFile).
std::string_view openFiles(const Options& options, bool toStandardOutput, Files& files,
                           std::ostream& errors) {
  const bool logIsStandardInput = options.logName == kStandardStreamName;
  const bool opened = logIsStandardInput ? files.log.openStandardInput()
                                         : files.log.open(platform::filePath(options.logName));
  if (!opened) {
    reportFailure(errors, "cannot open log", options.logName, files.log.error());
    return texts::kOpenError;
  }
  // Through links or other spellings: writing the document would empty the
  // log before it is read.
  const fs::path documentPath = platform::filePath(options.documentName);
  if (toStandardOutput ? files.log.isStandardOutput() : files.log.isFile(documentPath)) {
    errors << "orvatrace: log '" << options.logName << "' and document '" << options.documentName
           << "' are the same file\n";
    return texts::kSameFileError;
  }
  // The answers would take the log's first bytes, or the log the answers'.
  // Only when no answer is read may standard input be the log.
  if (!answersAllGiven(options.answers) && (logIsStandardInput || files.log.isStandardInput())) {
    errors << "orvatrace: log '" << options.logName
           << "' is the console input, which the answers are read from\n";
    return texts::kSameFileError;
  }
  if (!(toStandardOutput ? files.document.openStandardOutput()
                         : files.document.open(documentPath))) {
    reportDocumentFailure(errors, files.document, options.documentName);
    return texts::kOpenError;
  }
  // The spool's files, made only when a path is longer than its memory, go
  // beside the document: the system's temporary folder is often in memory.
  if (options.timed) {
    files.spool.emplace(spoolFolder(files.document, documentPath),
                        timedSpoolCount(writesKmz(options), &options.time));
  }
  return {};
}

// The conversion that `options` asks for, with the banner and the questions
// on `console`.
int convert(const Options& options, bool toStandardOutput, std::istream& consoleIn,
            std::ostream& console, std::ostream& consoleErrors) {
  Files files;
  if (const std::string_view error = openFiles(options, toStandardOutput, files, consoleErrors);
      !error.empty()) {
    console << error;
    return kExitFailure;
  }

  // A KMZ holds the document as its one entry, doc.kml, byte for byte the
  // document that would be written as KML. Its local header, written here
  // before the answers and the log are read, is the one that every reader
  // reads, of an entry below 4 GiB, only when the log's size proves it will
  // be (see document_bound.h). Standard input gives no proof: its offset is
  // shared with the processes that handed it on, which may move it back.
  std::optional<DeflatedDocument> kmz;
  if (writesKmz(options)) {
    const std::optional<std::uint64_t> logSize =
        options.logName == kStandardStreamName ? std::nullopt : files.log.regularFileSize();
    kmz.emplace(files.document.stream(), "doc.kml",
                kmzEntrySize(logSize, options.answers, options.time.statistics));
  }
  KmlPathWriter writer(kmz ? kmz->text() : files.document.stream(), platform::kTextLineEnd,
                       documentForm(options.timed ? &options.time : nullptr, options.altitudeMode,
                                    options.units));
  writer.writeHead();
  // The document is a new file of its own until it is complete: an answer
  // that stops the dialogue leaves the old one as it was.
  if (const DialogueResult dialogue =
          runDialogue(consoleIn, console, consoleErrors, options.answers, !options.quiet, writer);
      !dialogue) {
    return reportDialogueStop(dialogue, consoleIn, console, consoleErrors);
  }

  // The log is read from here (not before the answers, which a log on the
  // console would take). The warnings are diagnostics, for standard error.
  WarningReporter warnings(consoleErrors, options.logName, options.timeZone);
  ConversionOptions conversion =
      tunedConversionOptions(options.timed, kmz.has_value(), &options.time);
  if (options.timed) {
    conversion.time = &options.time;
    conversion.spools = files.spool->spools();
  }
  const ConversionResult result =
      convertLog(files.log.stream(), writer, warnings, conversion, kmz ? &*kmz : nullptr);
  warnings.finish();
  // The log grew as it was read, past what its size allowed for: the
  // archive failed rather than hold sizes its header cannot tell, and it is
  // not put in place.
  if (kmz && kmz->archive().oversized()) {
    console << texts::kWriteError;
    reportGrownLog(consoleErrors, options.documentName);
    return kExitFailure;
  }
  return reportOutcome(result,
                       {files.log, files.document, files.spool ? &*files.spool : nullptr,
                        options.logName, options.documentName, toStandardOutput},
                       console, consoleErrors);
}

}  // namespace

int runConverter(const std::vector<std::string>& arguments, std::istream& consoleIn,
                 std::ostream& consoleOut, std::ostream& consoleErrors) {
  Options options = readOptions(arguments, platform::isPlatformHelpOption);
  // A zone's rules are read before anything else: a zone that is none is a
  // wrong option.
  if (options.action == Options::Action::Convert && !options.timeZone.empty()) {
    options.time.zone = loadTimeZone(options.timeZone, options.problem);
    if (!options.time.zone) options.action = Options::Action::Usage;
  }
  if (options.action == Options::Action::Version) {
    consoleOut << texts::kVersion << texts::kVersionNotice;
    return consoleOut.good() ? kExitOk : kExitFailure;
  }
  // With the document on standard output, every console text goes to
  // standard error, so that standard output holds the document alone.
  const bool toStandardOutput =
      options.action == Options::Action::Convert && documentIsStandardOutput(options);
  std::ostream& console = toStandardOutput ? consoleErrors : consoleOut;
  if (!options.quiet) console << texts::kVersion << texts::kBannerRest;
  if (options.action == Options::Action::Help) {
    console << texts::kUsage << texts::kHelpIntroduction;
    writeOptionList(console);
    console << texts::kHelpRest;
    return console.good() ? kExitOk : kExitFailure;
  }
  if (options.action == Options::Action::Usage) {
    console << texts::kUsage;
    if (!options.problem.empty()) consoleErrors << "orvatrace: " << options.problem << '\n';
    return kExitUsage;
  }
  try {
    return convert(options, toStandardOutput, consoleIn, console, consoleErrors);
  } catch (const std::bad_alloc&) {
    // Under a memory limit the buffers may not fit; the new document is
    // then discarded and the old one kept, as after any other failure.
    return reportMemoryError(console, consoleErrors);
  }
}

}  // namespace orvatrace
