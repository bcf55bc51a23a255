#include "frontend/run_converter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "frontend/console_texts.h"
#include "frontend/piece_converter.h"
#include "frontend/platform.h"

namespace orvatrace {
namespace {

namespace fs = std::filesystem;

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

}  // namespace

void WarningReporter::report(std::uint64_t line, std::string_view problem) {
  if (++count_ > kShown) return;
  out_ << "Warning: " << logName_ << ':' << line << ": " << problem << '\n';
}

void WarningReporter::finish() {
  if (count_ > kShown) {
    out_ << "Warning: " << logName_ << ": " << (count_ - kShown) << " more warnings not shown\n";
  }
}

std::string readAnswer(std::istream& in) {
  std::string answer;
  std::getline(in, answer);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return answer;
}

bool runDialogue(std::istream& in, std::ostream& out, KmlPathWriter& writer) {
  std::string answer;
  // An answer that could not be read whole (the input failed, or the answer
  // did not fit in memory) stops the dialogue rather than being cut.
  const auto ask = [&](std::string_view question) {
    out << question;
    answer = readAnswer(in);
    return !in.bad();
  };
  if (!ask(texts::kNameQuestion)) return false;
  writer.writeDocumentName(answer);
  if (!ask(texts::kDescriptionQuestion)) return false;
  writer.writeDocumentDescription(answer);
  writer.beginStyle();
  if (!ask(texts::kLineColorQuestion)) return false;
  writer.writeLineColor(answer);
  if (!ask(texts::kLineWidthQuestion)) return false;
  writer.writeLineWidth(answer);
  writer.beginPolyStyle();
  if (!ask(texts::kPolyColorQuestion)) return false;
  writer.writePolyColor(answer);
  writer.endStyle();
  return true;
}

int runConverter(const std::vector<std::string>& arguments, std::istream& consoleIn,
                 std::ostream& consoleOut) {
  if (arguments.size() == 1 && arguments[0] == "--version") {
    consoleOut << texts::kVersion;
    return kExitOk;
  }
  consoleOut << texts::kVersion << texts::kBannerRest;
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    consoleOut << texts::kUsage << texts::kHelp;
    return kExitOk;
  }
  if (arguments.size() != 2) {
    consoleOut << texts::kUsage;
    return kExitUsage;
  }
  const std::string& logName = arguments[0];
  const fs::path logPath(logName);
  const fs::path documentPath(arguments[1]);

  // The log is opened first, so that a mistyped log name leaves the
  // document untouched.
  std::ifstream log;
  if (!openLog(logPath, log)) {
    consoleOut << texts::kOpenError;
    return kExitFailure;
  }
  if (sameFile(logPath, documentPath)) {
    consoleOut << texts::kSameFileError;
    return kExitFailure;
  }
  std::ofstream document(documentPath, std::ios::binary | std::ios::trunc);
  if (!document.is_open()) {
    consoleOut << texts::kOpenError;
    return kExitFailure;
  }

  KmlPathWriter writer(document, platform::kTextLineEnd);
  writer.writeHead();
  if (!runDialogue(consoleIn, consoleOut, writer)) {
    consoleOut << texts::kConsoleReadError;
    return kExitFailure;
  }
  writer.flush();

  // The log is read from here (not before the answers, which a log on the
  // console would take).
  WarningReporter warnings(consoleOut, logName);
  PieceOutcome outcome;
  if (!writer.failed()) {
    PieceOptions options;
    options.workers = std::clamp(std::thread::hardware_concurrency(), 1u, options.workers);
    outcome = convertInPieces(log, *document.rdbuf(), platform::kTextLineEnd, warnings, options);
  }
  warnings.finish();

  switch (outcome.status) {
    case TrackLogReader::Status::ReadError:
      consoleOut << texts::kReadError;
      return kExitFailure;
    case TrackLogReader::Status::FieldTooLong:
      consoleOut << texts::kFieldLengthError << logName << ':' << outcome.errorLine
                 << texts::kFieldLengthDetail;
      return kExitFailure;
    case TrackLogReader::Status::Ok:
    case TrackLogReader::Status::End:
      break;
  }
  writer.continueAfter(outcome.pathCount);
  const bool written = !outcome.writeFailed && writer.finish();
  document.close();
  if (!written || document.fail()) {
    consoleOut << texts::kWriteError;
    return kExitFailure;
  }
  // The document is complete, but questions or warnings may not have been
  // seen; there is nowhere left to say so but the exit status.
  return consoleOut.good() ? kExitOk : kExitFailure;
}

}  // namespace orvatrace
