#ifndef ORVATRACE_CONVERT_CONVERT_LOG_H_
#define ORVATRACE_CONVERT_CONVERT_LOG_H_

#include <cstddef>
#include <cstdint>
#include <istream>
#include <span>

#include "convert/timed_paths.h"
#include "convert/warning_sink.h"
#include "gpslog/track_log_reader.h"
#include "kml/kml_path_writer.h"
#include "zip/deflated_document.h"

namespace orvatrace {

struct ConversionOptions {
  // Threads that convert pieces, the caller's among them; fewer when the
  // system refuses more.
  unsigned workers = 4;
  // Bytes read for each piece: enough that taking turns costs little, few
  // enough that the threads' buffers stay small.
  std::size_t pieceSize = std::size_t{3} << 18;
  // The document text of a piece's body that is kept in memory until its
  // turn; a body with more is converted again in its turn (or after it, see
  // longBodiesAfterTurn). The text of a point is never longer than its
  // record, so this leaves room for some hundred path starts.
  std::size_t outputLimit = pieceSize + (std::size_t{1} << 16);
  // Threads that may hold a piece longer than a piece size and the least
  // read after it (a long field carried over, see pieceRoom): the others
  // leave such pieces to them, so that their buffers stay that small.
  unsigned longPieceWorkers = workers;
  // A timed document, if given: the paths' times, and the spools where the
  // open path's points wait (see TimedPaths and PathSpools), borrowed and
  // empty; with more than one, the points of a path closed in a piece's
  // turn are copied after the turn, while the next path's go into another
  // spool. A body converted ahead keeps its paths' whens in half of
  // outputLimit and their coordinates in three quarters, besides its text.
  const TimeOptions* time = nullptr;
  std::span<const PathSpool> spools;
  // Whether a body whose text outgrows outputLimit is made again after its
  // turn, not in it, when what it guessed of the pieces before was right:
  // worth it where the document's bytes cost more than converting the body
  // twice (a KMZ's, deflated); a body converted ahead then goes on counting
  // past its room. Not for a timed document, whose body's points are gone
  // with its spools in memory by then.
  bool longBodiesAfterTurn = false;
};

// The form of a document's text: the default's, whose altitudes are
// written exactly once an `altitudeMode` places them, or, with `time`, in a
// timed one's namespaces (timedForm), its points a timed one's if the times
// are written, else the default's, with the paths' figures in `units` if
// `time` counts them.
inline DocumentForm documentForm(const TimeOptions* time, AltitudeMode altitudeMode,
                                 StatisticsUnits units = StatisticsUnits::Metric) {
  if (time == nullptr)
    return DocumentForm{false, altitudeMode, altitudeMode != AltitudeMode::Unset};
  DocumentForm form = timedForm(altitudeMode);
  // Times read for the figures or the parts alone leave the points as the
  // default writes them.
  if (time->output == TimeOutput::None) form.exactAltitudes = altitudeMode != AltitudeMode::Unset;
  form.statistics = time->statistics;
  form.units = units;
  return form;
}

// The options that suit a document on this machine: as many threads as it
// has processors, up to four; for a `timed` document smaller pieces, since
// its text is about twice its log and a body converted ahead keeps its
// points apart from it, with one thread for the pieces after long fields;
// for a `deflated` one (a KMZ), long bodies made after their turns.
// With the paths' figures (`time` with statistics), more threads, whose
// figures cost about as much again as the text: six for tracks, whose
// threads' spools in memory are the largest, eight for the others; as many
// as without them for a KMZ, whose threads deflate.
ConversionOptions tunedConversionOptions(bool timed, bool deflated,
                                         const TimeOptions* time = nullptr);

// The spools that a timed document's conversion takes (ConversionOptions::
// spools): one for the open path, and more for paths closed in pieces'
// turns, copied after them: two for a KML document, whose copies are quick,
// and one a thread for a `deflated` one (a KMZ), whose closed paths are
// deflated as they are copied. All share the same memory, so a KMZ's paths
// go to their files sooner.
std::size_t timedSpoolCount(bool deflated, const TimeOptions* time = nullptr);

enum class ConversionStatus {
  Complete,      // every record read and the document finished
  ReadError,     // the log could not be read; the records before the failure
                 // converted and warned of as in one go, nothing after it
  FieldTooLong,  // a field longer than TrackLogReader::kMaxFieldLength, at errorLine
  WriteFailed,   // a write to the document failed
  SpoolFailed,   // a write to the spool of a timed document, or a read from it, failed
};

struct ConversionResult {
  ConversionStatus status = ConversionStatus::Complete;
  std::uint64_t errorLine = 0;  // with FieldTooLong
  std::uint64_t pathCount = 0;  // paths written
};

// Converts every record of `log` into the paths of the document that
// `writer` has written the head and style of, and finishes the document
// when every record is read. Warnings go to `warnings`. The writer's form
// is that of every path; with options.time, timedForm().
//
// The log is read a piece at a time by several threads: each reads a piece
// in turn, converts it, and writes its text to the document in turn.
// Reading, converting and writing a piece all on one processor spares
// moving the log and the document between processors' caches, which costs
// as much as the work. The document's bytes, the warnings and the result
// are those of convertRecords in one go.
//
// With `deflated`, the document is a KMZ's: `writer` writes to its text(),
// each piece is deflated by the thread that converted it, outside its turn
// (see ordered_output.h), and the archive is finished with the document.
//
// The writer is the sink of every piece: the conversion is compiled for it
// here, and knows it only as a template parameter.
//
// The stream, the writer, the sink and the deflated document are borrowed;
// the streams must report failures by their state, not by exceptions. An
// exception in any thread stops them all and is thrown again here; a helper
// thread that the system refuses leaves its part to the others.
ConversionResult convertLog(std::istream& log, KmlPathWriter& writer, WarningSink& warnings,
                            const ConversionOptions& options = {},
                            DeflatedDocument* deflated = nullptr);

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_CONVERT_LOG_H_
