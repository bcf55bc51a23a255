#ifndef ORVATRACE_FRONTEND_DOCUMENT_BOUND_H_
#define ORVATRACE_FRONTEND_DOCUMENT_BOUND_H_

#include <cstdint>
#include <optional>

#include "frontend/dialogue.h"
#include "zip/zip_archive_writer.h"

namespace orvatrace {

// How large a document can grow, as far as the program can tell before it
// reads the log: a KMZ's local header, written before the dialogue and the
// log, must say whether its entry may pass 4 GiB (see ZipArchiveWriter).
//
// The bound is the log's size times kDocumentBytesPerLogByte, plus each
// answer's size times kAnswerBytesPerByte, plus kDocumentFixedText:
// - Per byte of log. The most text a log makes is that of the shortest path
//   starts, `& & Start 0` and a separator, 12 bytes that make a whole
//   Placemark: its name with the labels escaped (`&amp;`), its number, its
//   style, its LineString's head and end, and with --altitude-mode its
//   altitudeMode. Measured over hostile logs in every form of document
//   (each altitude mode, --time, --time=span, --time-format,
//   --utc-offset), with CR LF line ends and a million paths (seven-digit
//   numbers, the most a log within the bound can have), the worst is 27.1
//   bytes a byte of log; escaped labels and coordinates (at most 5 bytes a
//   byte), points (below 4), timed paths (below 15) and paths split at
//   every point (--split-gap, 11.2) make less. The factor is more than
//   twice that worst.
// - Per byte of an answer: at most 5, `&` as `&amp;`. An answer given as an
//   option counts with its size, one to be read with the longest taken
//   (kAnswerLimit), since the header is written before the dialogue.
// - Fixed: the head, the style's and the end's text, and the one
//   Placemark that a point before the first path start opens, a few
//   hundred bytes.
// The deflated bytes pass the text by at most zlib's stored-block overhead
// and a few bytes for each piece's flush, far less than the factor's
// margin, so the bound holds for them too.
inline constexpr std::uint64_t kDocumentBytesPerLogByte = 64;
// With --stats each Placemark also holds its figures, readable and as
// fields: the shortest path starts make 42.5 bytes a byte of log.
inline constexpr std::uint64_t kStatisticsDocumentBytesPerLogByte = 96;
inline constexpr std::uint64_t kAnswerBytesPerByte = 5;
inline constexpr std::uint64_t kDocumentFixedText = std::uint64_t{1} << 16;

// The bound of the document of a log of `logSize` bytes with the answers
// `given` and the others read; the largest number when it does not fit.
// With `statistics`, of a document with its paths' figures.
std::uint64_t documentSizeBound(std::uint64_t logSize, const GivenAnswers& given,
                                bool statistics = false);

// The size that a KMZ's entry is written for: Small when the log is a
// regular file of `logSize` bytes, whose document's bound is below
// ZipArchiveWriter::kSmallLimit; Any when its size is unknown (none: a pipe,
// a device, standard input) or the bound is not below the limit. A log that
// grows while it is read may pass the bound; the archive then fails
// (ZipArchiveWriter::oversized()).
ZipArchiveWriter::EntrySize kmzEntrySize(std::optional<std::uint64_t> logSize,
                                         const GivenAnswers& given, bool statistics = false);

}  // namespace orvatrace

#endif  // ORVATRACE_FRONTEND_DOCUMENT_BOUND_H_
