#include "frontend/outcome_report.h"

#include "frontend/console_texts.h"
#include "platform/console.h"
#include "platform/console_input.h"
#include "platform/console_output.h"
#include "platform/files.h"

namespace orvatrace {

void reportFailure(std::ostream& errors, std::string_view action, std::string_view name,
                   const std::error_code& error) {
  errors << "orvatrace: " << action << " '" << name << "': " << platform::reasonText(error) << '\n';
}

namespace {

// The action of a failure in a folder for temporary files, the fallback's
// of a document or a spool's: making a file there, or writing it.
std::string_view temporaryFileAction(bool writing) {
  return writing ? "writing a temporary file in" : "cannot create temporary file in";
}

// What failed at each step of a document, and whether it names the temporary
// folder of the fallback rather than the document.
struct DocumentStepText {
  std::string_view action;
  bool inTemporaryFolder;
};

DocumentStepText documentStepText(DocumentFile::Step step) {
  switch (step) {
    case DocumentFile::Step::Create:
      return {"cannot create document", false};
    case DocumentFile::Step::CreateTemporary:
      return {temporaryFileAction(false), true};
    case DocumentFile::Step::Write:
      return {"writing document", false};
    case DocumentFile::Step::WriteTemporary:
      return {temporaryFileAction(true), true};
    case DocumentFile::Step::Replace:
      break;
  }
  return {"cannot replace document", false};
}

}  // namespace

void reportDocumentFailure(std::ostream& errors, const DocumentFile& document,
                           std::string_view name) {
  const DocumentStepText text = documentStepText(document.failedStep());
  if (text.inTemporaryFolder) {
    reportFailure(errors, text.action, platform::nameText(document.temporaryFolder()),
                  document.error());
  } else if (document.keptAs().empty()) {
    reportFailure(errors, text.action, name, document.error());
  } else {
    errors << "orvatrace: " << text.action << " '" << name
           << "': " << platform::reasonText(document.error()) << "; the new document is kept in '"
           << platform::nameText(document.keptAs()) << "'\n";
  }
}

namespace {

// The system's reason for a failed read of the console. An input that
// failed without one could not hold the answer in memory.
std::error_code consoleReadError(const std::istream& in) {
  const auto* console = dynamic_cast<const ConsoleInput*>(in.rdbuf());
  if (console != nullptr && console->error()) return console->error();
  if (const std::error_code error = platform::consoleReadError(in.rdbuf())) return error;
  return std::make_error_code(std::errc::not_enough_memory);
}

}  // namespace

int reportDialogueStop(const DialogueResult& dialogue, const std::istream& consoleIn,
                       std::ostream& console, std::ostream& errors) {
  console << texts::kConsoleReadError;
  errors << "orvatrace: reading the console: ";
  if (dialogue.stop == DialogueResult::Stop::TooLong) {
    errors << "answer " << dialogue.question << " (" << dialogue.subject
           << ") is longer than 1 MiB\n";
  } else {
    errors << platform::reasonText(consoleReadError(consoleIn)) << '\n';
  }
  return kExitFailure;
}

void reportGrownLog(std::ostream& errors, std::string_view documentName) {
  errors << "orvatrace: writing document '" << documentName
         << "': the document passed 4 GiB, more than the log's size when it was opened "
            "allows for; convert the log once it no longer grows\n";
}

int reportOutcome(const ConversionResult& result, ConvertedFiles files, std::ostream& console,
                  std::ostream& errors) {
  switch (result.status) {
    case ConversionStatus::ReadError:
      console << texts::kReadError;
      reportFailure(errors, "reading log", files.logName, files.log.error());
      return kExitFailure;
    case ConversionStatus::FieldTooLong:
      console << texts::kFieldLengthError << files.logName << ':' << result.errorLine
              << texts::kFieldLengthDetail;
      errors << "orvatrace: reading log '" << files.logName << "': line " << result.errorLine
             << ": field longer than 1 MiB\n";
      return kExitFailure;
    case ConversionStatus::SpoolFailed: {
      const SpoolPlace& place = files.spool->place();
      const bool written = place.failedStep == SpoolPlace::Step::Write;
      console << (written ? texts::kWriteError : texts::kOpenError);
      reportFailure(errors, temporaryFileAction(written), platform::nameText(place.failedFolder),
                    place.error);
      return kExitFailure;
    }
    case ConversionStatus::WriteFailed:
    case ConversionStatus::Complete:
      break;
  }
  // A failed write is the document's first error, which commit() returns.
  if (!files.document.commit()) {
    // The user ended the reader (`| head`): no news to them.
    if (files.toStandardOutput && isReaderGone(files.document.error())) return kExitReaderGone;
    console << texts::kWriteError;
    reportDocumentFailure(errors, files.document, files.documentName);
    return kExitFailure;
  }
  // The document is complete, but questions or warnings may not have been
  // seen; there is nowhere left to say so but the exit status.
  return console.good() ? kExitOk : kExitFailure;
}

int reportMemoryError(std::ostream& console, std::ostream& errors) {
  console << texts::kMemoryError;
  errors << "orvatrace: "
         << platform::reasonText(std::make_error_code(std::errc::not_enough_memory)) << '\n';
  return kExitFailure;
}

}  // namespace orvatrace
