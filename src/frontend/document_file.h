#ifndef ORVATRACE_FRONTEND_DOCUMENT_FILE_H_
#define ORVATRACE_FRONTEND_DOCUMENT_FILE_H_

#include <filesystem>
#include <memory>
#include <ostream>
#include <system_error>

namespace orvatrace {

// The document being written. It takes the place of the file that was there
// only once it is complete (see platform::ReplacementFile): until commit()
// succeeds, the old document, if any, stays as it was, and a DocumentFile
// that goes without a successful commit() leaves nothing of the new one
// behind. Devices, FIFOs and the like are written directly.
//
// Moves, never copies; stream() stays the same stream when moved.
class DocumentFile {
 public:
  // Where a failure happened, for the message that names it.
  enum class Step {
    Create,           // making the new document beside the old one
    CreateTemporary,  // making it in temporaryFolder(), to be copied over the old one
    Write,            // writing it beside the old one, or in place
    WriteTemporary,   // writing it in temporaryFolder()
    Replace,          // putting it in place of the old one
  };

  DocumentFile();
  DocumentFile(DocumentFile&&) noexcept;
  DocumentFile& operator=(DocumentFile&&) noexcept;
  ~DocumentFile();

  // Opens a new document at `path`. Returns false, with error(), when it
  // cannot be made or written.
  bool open(const std::filesystem::path& path);
  // Opens standard output as the document, written directly (a descriptor
  // of its own, written as bytes). Returns false, with error(), when it
  // cannot be.
  bool openStandardOutput();

  // Where the document is written, through a buffer. A write that fails
  // sets badbit; every later one fails too.
  std::ostream& stream();

  // Hands out what is buffered, closes the file and puts it in place of the
  // old one. Returns false, with the first error of all the writes, the
  // close and the replacement, when any failed; nothing new is then left,
  // unless the document was written directly.
  bool commit();

  // The first failure, and the step it happened in.
  const std::error_code& error() const;
  Step failedStep() const;

  // True when the document is written in place rather than replaced.
  bool writtenDirectly() const;
  // Where the complete new document stays after it could not be copied over
  // the old one (the old one's folder takes no new file); empty otherwise.
  std::filesystem::path keptAs() const;
  // The system's folder for temporary files, where the new document is
  // written to be copied over the old one once complete, because the old
  // one's folder takes no new file (or its sticky bit keeps another user's
  // file from being replaced); empty otherwise. The folder of a failure in
  // Step::CreateTemporary or Step::WriteTemporary.
  std::filesystem::path temporaryFolder() const;

 private:
  class Output;
  std::unique_ptr<Output> output_;
};

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_DOCUMENT_FILE_H_
