#include "convert/convert_log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "convert/ordered_output.h"
#include "convert/piece_conversion.h"
#include "gpslog/field_scan.h"

namespace orvatrace {
namespace {

// Where the last whitespace in bytes `from` to `to` ends, or `from` if there
// is none. Eight bytes at a time where none is below '!', as in most of a
// long field, which is where the search is long.
std::size_t afterLastSpace(const char* bytes, std::size_t from, std::size_t to) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  std::size_t end = to;
  while (end > from) {
    if (end - from >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + end - 8, 8);
      if (((word - kOnes * '!') & ~word & (kOnes * 0x80)) == 0) {
        end -= 8;
        continue;
      }
    }
    if (isLogSpace(bytes[end - 1])) break;
    --end;
  }
  return end;
}

}  // namespace

PieceEnd pieceEnd(const char* bytes, std::size_t carried, std::size_t read, bool carriedField) {
  const std::size_t lineEnd = std::string_view(bytes + carried, read).rfind('\n');
  if (lineEnd != std::string_view::npos) return {carried + lineEnd + 1, false};
  const std::size_t size = carried + read;
  const std::size_t searchedFrom = carriedField ? carried : 0;
  std::size_t end = afterLastSpace(bytes, searchedFrom, size);
  if (end == searchedFrom) end = 0;  // no whitespace at all
  if (size - end > TrackLogReader::kMaxFieldLength) return {size, false};
  return {end, true};
}

ConversionResult convertLog(std::istream& log, KmlPathWriter& writer, WarningSink& warnings,
                            const ConversionOptions& options, DeflatedDocument* deflated) {
  writer.flush();
  // A KMZ's head, deflated, goes before the pieces.
  if (deflated != nullptr && !deflated->endPiece()) return {ConversionStatus::WriteFailed, 0, 0};
  if (writer.failed()) return {ConversionStatus::WriteFailed, 0, 0};
  DocumentDestination document(writer.stream());
  std::optional<ArchiveDestination> archive;
  if (deflated != nullptr) archive.emplace(deflated->archive());
  const auto makeEncoder = [&](OrderedWriter& ordered) -> std::unique_ptr<PieceEncoder> {
    if (deflated != nullptr) return std::make_unique<DeflatingEncoder>(ordered);
    return std::make_unique<PlainEncoder>(ordered);
  };
  PieceDestination& destination = archive ? static_cast<PieceDestination&>(*archive) : document;
  PieceConversion<KmlPathWriter> conversion(log, destination, makeEncoder, writer.lineEnd(),
                                            writer.form(), warnings, options);
  ConversionResult result = conversion.run();
  if (result.status != ConversionStatus::Complete) return result;
  if (conversion.timesWithoutZone()) warnings.warnTimesTakenAsUtc();
  // A timed document's paths are closed as soon as they are written.
  writer.continueAfter(result.pathCount, options.time == nullptr);
  if (!writer.finish() || (deflated != nullptr && !deflated->finish())) {
    result.status = ConversionStatus::WriteFailed;
  }
  return result;
}

ConversionOptions tunedConversionOptions(bool timed, bool deflated, const TimeOptions* time) {
  ConversionOptions options;
  // A KMZ's threads deflate already, each with a deflater's memory.
  if (time != nullptr && time->statistics && !deflated) {
    options.workers = time->output == TimeOutput::Track ? 6 : 8;
  }
  // Deflating a body's text costs more than converting it twice.
  options.longBodiesAfterTurn = deflated && !timed;
  options.workers = std::clamp(std::thread::hardware_concurrency(), 1u, options.workers);
  if (timed) {
    options.pieceSize = std::size_t{1} << 18;
    options.outputLimit = options.pieceSize * 5 / 2;
    // A long field carried over fills a mebibyte of a thread's buffer. Its
    // records are mostly converted in turn, one piece at a time, so one
    // thread that reads such pieces is as fast as two.
    options.longPieceWorkers = 1;
  }
  return options;
}

std::size_t timedSpoolCount(bool deflated, const TimeOptions* time) {
  return deflated ? tunedConversionOptions(true, deflated, time).workers + 1 : 3;
}

}  // namespace orvatrace
