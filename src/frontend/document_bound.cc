#include "frontend/document_bound.h"

#include <limits>
#include <string>

namespace orvatrace {

std::uint64_t documentSizeBound(std::uint64_t logSize, const GivenAnswers& given) {
  std::uint64_t bound = kDocumentFixedText;
  for (const std::optional<std::string>* answer :
       {&given.name, &given.description, &given.lineColor, &given.lineWidth, &given.polyColor}) {
    bound += kAnswerBytesPerByte * (*answer ? (*answer)->size() : kAnswerLimit);
  }
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  if (logSize > (kLargest - bound) / kDocumentBytesPerLogByte) return kLargest;
  return bound + kDocumentBytesPerLogByte * logSize;
}

ZipArchiveWriter::EntrySize kmzEntrySize(std::optional<std::uint64_t> logSize,
                                         const GivenAnswers& given) {
  return logSize && documentSizeBound(*logSize, given) < ZipArchiveWriter::kSmallLimit
             ? ZipArchiveWriter::EntrySize::Small
             : ZipArchiveWriter::EntrySize::Any;
}

}  // namespace orvatrace
