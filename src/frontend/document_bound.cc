#include "frontend/document_bound.h"

#include <limits>
#include <string>

namespace orvatrace {

std::uint64_t documentSizeBound(std::uint64_t logSize, const GivenAnswers& given, bool statistics) {
  const std::uint64_t perLogByte =
      statistics ? kStatisticsDocumentBytesPerLogByte : kDocumentBytesPerLogByte;
  std::uint64_t bound = kDocumentFixedText;
  for (const std::optional<std::string>* answer :
       {&given.name, &given.description, &given.lineColor, &given.lineWidth, &given.polyColor}) {
    bound += kAnswerBytesPerByte * (*answer ? (*answer)->size() : kAnswerLimit);
  }
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  if (logSize > (kLargest - bound) / perLogByte) return kLargest;
  return bound + perLogByte * logSize;
}

ZipArchiveWriter::EntrySize kmzEntrySize(std::optional<std::uint64_t> logSize,
                                         const GivenAnswers& given, bool statistics) {
  return logSize && documentSizeBound(*logSize, given, statistics) < ZipArchiveWriter::kSmallLimit
             ? ZipArchiveWriter::EntrySize::Small
             : ZipArchiveWriter::EntrySize::Any;
}

}  // namespace orvatrace
