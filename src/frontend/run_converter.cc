#include "frontend/run_converter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "convert/convert_log.h"
#include "frontend/console_texts.h"
#include "frontend/dialogue.h"
#include "frontend/platform.h"
#include "frontend/warning_reporter.h"
#include "kml/kml_path_writer.h"

namespace orvatrace {
namespace {

namespace fs = std::filesystem;

// What the arguments ask for.
struct Request {
  enum class Kind { Convert, Version, Help, Usage };
  Kind kind = Kind::Usage;
  std::string_view logName;  // with Convert
  std::string_view documentName;
};

Request readArguments(const std::vector<std::string>& arguments) {
  if (arguments.size() == 1) {
    if (arguments[0] == "--version") return {Request::Kind::Version, {}, {}};
    if (arguments[0] == "--help" || arguments[0] == "-h" ||
        platform::isPlatformHelpOption(arguments[0])) {
      return {Request::Kind::Help, {}, {}};
    }
  }
  if (arguments.size() != 2) return {Request::Kind::Usage, {}, {}};
  return {Request::Kind::Convert, arguments[0], arguments[1]};
}

// The log and the document, open.
struct Files {
  std::ifstream log;
  std::ofstream document;
};

// Opens the log for reading. A folder is not a log, whatever the platform's
// open makes of it.
bool openLog(const fs::path& path, std::ifstream& log) {
  std::error_code error;
  if (fs::is_directory(path, error)) return false;
  log.open(path, std::ios::binary);
  return log.is_open();
}

// True when both names lead to one file, through links or other spellings;
// writing the document would then empty the log before it is read.
bool sameFile(const fs::path& log, const fs::path& document) {
  std::error_code error;
  return fs::equivalent(log, document, error) && !error;
}

// Opens both files. Returns the message to show when one cannot be opened,
// or an empty text. The log is opened first, so that a mistyped log name
// leaves the document untouched.
std::string_view openFiles(const Request& request, Files& files) {
  const fs::path logPath = platform::filePath(request.logName);
  const fs::path documentPath = platform::filePath(request.documentName);
  if (!openLog(logPath, files.log)) return texts::kOpenError;
  if (sameFile(logPath, documentPath)) return texts::kSameFileError;
  files.document.open(documentPath, std::ios::binary | std::ios::trunc);
  if (!files.document.is_open()) return texts::kOpenError;
  return {};
}

ConversionOptions conversionOptions() {
  ConversionOptions options;
  options.workers = std::clamp(std::thread::hardware_concurrency(), 1u, options.workers);
  return options;
}

// Shows what went wrong, if anything, once the conversion is over and the
// document closed; returns the exit status.
int reportOutcome(const ConversionResult& result, const Request& request, Files& files,
                  std::ostream& consoleOut) {
  files.document.close();
  switch (result.status) {
    case ConversionStatus::ReadError:
      consoleOut << texts::kReadError;
      return kExitFailure;
    case ConversionStatus::FieldTooLong:
      consoleOut << texts::kFieldLengthError << request.logName << ':' << result.errorLine
                 << texts::kFieldLengthDetail;
      return kExitFailure;
    case ConversionStatus::WriteFailed:
      consoleOut << texts::kWriteError;
      return kExitFailure;
    case ConversionStatus::Complete:
      break;
  }
  if (files.document.fail()) {
    consoleOut << texts::kWriteError;
    return kExitFailure;
  }
  // The document is complete, but questions or warnings may not have been
  // seen; there is nowhere left to say so but the exit status.
  return consoleOut.good() ? kExitOk : kExitFailure;
}

}  // namespace

int runConverter(const std::vector<std::string>& arguments, std::istream& consoleIn,
                 std::ostream& consoleOut) {
  const Request request = readArguments(arguments);
  if (request.kind == Request::Kind::Version) {
    consoleOut << texts::kVersion << texts::kVersionNotice;
    return kExitOk;
  }
  consoleOut << texts::kVersion << texts::kBannerRest;
  if (request.kind == Request::Kind::Help) {
    consoleOut << texts::kUsage << texts::kHelp;
    return kExitOk;
  }
  if (request.kind == Request::Kind::Usage) {
    consoleOut << texts::kUsage;
    return kExitUsage;
  }

  Files files;
  if (const std::string_view error = openFiles(request, files); !error.empty()) {
    consoleOut << error;
    return kExitFailure;
  }

  KmlPathWriter writer(files.document, platform::kTextLineEnd);
  writer.writeHead();
  if (!runDialogue(consoleIn, consoleOut, writer)) {
    consoleOut << texts::kConsoleReadError;
    return kExitFailure;
  }

  // The log is read from here (not before the answers, which a log on the
  // console would take).
  WarningReporter warnings(consoleOut, request.logName);
  const ConversionResult result = convertLog(files.log, writer, warnings, conversionOptions());
  warnings.finish();
  return reportOutcome(result, request, files, consoleOut);
}

}  // namespace orvatrace
