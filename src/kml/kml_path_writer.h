#ifndef ORVATRACE_KML_KML_PATH_WRITER_H_
#define ORVATRACE_KML_KML_PATH_WRITER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

#include "kml/coordinate_text.h"
#include "kml/kml_template.h"

namespace orvatrace {

// How the fast path of a point went (kml/plain_points.h, which the writer's
// sources alone include: its SSE2 and its portable code differ).
enum class PlainPoint;

// Writes a KML 2.2 document of paths from top to bottom: the head, one shared
// line style, then one Placemark with a LineString per path.
//
// Call the operations in document order: writeHead, writeDocumentName,
// writeDocumentDescription, beginStyle, writeLineColor, writeLineWidth,
// beginPolyStyle, writePolyColor, endStyle; then beginPath and writePoint in
// log order; then finish once. A path may also be a gx:Track (beginTrack):
// all its writeWhen, then all its writeTrackPoint.
//
// Every text is escaped (&, <, >) and made valid UTF-8 that XML accepts, so the
// document is well-formed whatever the texts hold. Output goes through one
// fixed buffer to the borrowed stream, which the writer never closes.
class KmlPathWriter {
 public:
  // Small enough to stay in the processor's first-level cache; a stream
  // that wants larger writes buffers them itself.
  static constexpr std::size_t kBufferSize = std::size_t{1} << 14;

  // Ends every line with `lineEnd`, "\n" or "\r\n" (for a Windows text
  // file); the writer keeps its own copy.
  // The document has the form `form`.
  KmlPathWriter(std::ostream& out, std::string_view lineEnd, const DocumentForm& form = {});
  // The same, writing through `buffer`, of kBufferRoom bytes, which the
  // writer borrows: for writers made one after another that need no memory.
  static constexpr std::size_t kBufferRoom = kBufferSize + 1;
  KmlPathWriter(std::ostream& out, std::string_view lineEnd, char* buffer,
                const DocumentForm& form = {});
  KmlPathWriter(const KmlPathWriter&) = delete;
  KmlPathWriter& operator=(const KmlPathWriter&) = delete;

  void writeHead();
  void writeDocumentName(std::string_view name);
  void writeDocumentDescription(std::string_view description);
  void beginStyle();
  void writeLineColor(std::string_view color);
  void writeLineWidth(std::string_view width);
  void beginPolyStyle();
  void writePolyColor(std::string_view color);
  void endStyle();

  // Closes the path before, if any, and opens the next, numbered from 1, as
  // a LineString. Kept out of the record loop, whose registers its many
  // writes would crowd at every point, and compiled with them inside it
  // (flatten), as a log of a path start a line needs.
  [[gnu::noinline, gnu::flatten]] void beginPath(std::string_view label1, std::string_view label2);
  // The same with the path's TimeSpan, if `span`, and, in a document whose
  // form has them, its `statistics`; with `parts`, its first LineString in a
  // MultiGeometry, the others begun by writePartBreak.
  void beginPath(std::string_view label1, std::string_view label2, const TimeSpanText* span,
                 const PathStatistics* statistics = nullptr, bool parts = false);
  void beginPath(std::string_view label1, std::string_view label2, TimeSpanText span) {
    beginPath(label1, label2, &span);
  }
  // The same as a gx:Track, with its TimeSpan; with `parts`, the first of
  // the gx:MultiTrack's tracks.
  void beginTrack(std::string_view label1, std::string_view label2, TimeSpanText span,
                  const PathStatistics* statistics = nullptr, bool parts = false);

  // Writes one coordinate line of a LineString. `rawAltitude` is an optional
  // sign and at least one digit, in hundredths; it is written divided by 100,
  // truncated toward zero, or exactly when the form says so. Returns false
  // when a KML reader cannot read the latitude or the longitude as a decimal
  // number in range (see isReadableCoordinate); the line holds them as given
  // all the same.
  bool writePoint(std::string_view latitude, std::string_view longitude,
                  std::string_view rawAltitude);
  // Writes one point of a gx:Track: its `when`, an xsd:dateTime text, and,
  // after every when of the track, its gx:coord, which writeTrackPoint
  // writes as writePoint writes a coordinate line (the altitude always
  // exactly). A point's when and its coordinates may go to writers of their
  // own, to be put together in the document in order (see writePrepared).
  void writeWhen(std::string_view when);
  bool writeTrackPoint(std::string_view latitude, std::string_view longitude,
                       std::string_view rawAltitude);
  // Writes text as it stands: points that writers of their own wrote.
  void writePrepared(std::string_view text) { put(text); }
  // Ends a part of a path begun with parts, after its points, and begins
  // the next: of LineStrings or, if `track`, of gx:Tracks. A writer of
  // points for another to put together (see writePrepared) writes it among
  // them.
  void writePartBreak(bool track);
  // Closes the open path at once, in the form a path has at the document's
  // end: a timed document closes each path once its points are written.
  void endPath();

  // Closes the open path, if any, and the document, then hands everything
  // to the stream. Returns true when every write succeeded.
  bool finish();

  // A document may be written in pieces, each by a writer of its own, in
  // order. Goes on after `pathCount` paths that others have written; the
  // last of them, if any, is open unless `lastPathOpen` is false.
  void continueAfter(std::uint64_t pathCount, bool lastPathOpen = true);
  // Where the marks of the path numbers left out lie: offsets from the first
  // byte the writer wrote, so that they need not be searched for.
  using MarkOffsets = std::vector<std::uint64_t>;
  // Goes on from a path open or not before the paths ahead are counted:
  // each path's number is then left as a mark, for writeNumbered to replace
  // once they are. `marks`, borrowed, is emptied and given each mark's offset,
  // within the capacity reserved in it: a path beyond that fails the writer.
  void leavePathNumbersOut(bool pathOpen, MarkOffsets& marks);
  // Writes `text`, from a writer that left path numbers out, to `out`, its
  // `marks` replaced by the numbers from `firstNumber` on. Returns false when
  // a write fails.
  static bool writeNumbered(std::ostream& out, std::string_view text, const MarkOffsets& marks,
                            std::uint64_t firstNumber);

  // Rewrites spooled gx:coord lines as a LineString's coordinate lines, a
  // run of bytes at a time, the runs in order: for a path spooled as a
  // track that proves to have no valid time. In a gx:coord line the
  // coordinates follow a tag and a space follows each but the last; the
  // indent follows a line end.
  class TrackAsLine {
   public:
    // Writes the rewritten `bytes` to `out`, which has room for as many;
    // returns how many it wrote.
    std::size_t rewrite(std::string_view bytes, char* out);

   private:
    bool inTag_ = false;
    char before_ = '\n';
  };

  // The stream the writer borrows, for pieces of the document that other
  // writers write after this one's (see continueAfter).
  std::ostream& stream() { return out_; }

  // Hands everything written so far to the stream.
  void flush();
  // The bytes written so far, handed to the stream or not.
  std::uint64_t written() const { return handedOver_ + used_; }
  // The bytes written from `from` on, when none of them has been handed to
  // the stream yet; else none. Valid until the next write.
  std::string_view notHandedOver(std::uint64_t from) const {
    return from >= handedOver_ ? std::string_view(buffer_ + (from - handedOver_),
                                                  static_cast<std::size_t>(written() - from))
                               : std::string_view();
  }
  // Hands everything written so far to the stream and writes on from the
  // stream's start, counting from 0 again: for a stream reused as a file of
  // one path's points at a time.
  void rewind();

  // The line end every line is written with.
  std::string_view lineEnd() const { return {lineEnd_.data(), lineEndSize_}; }
  bool pathOpen() const { return pathOpen_; }
  const DocumentForm& form() const { return form_; }
  // The paths begun, counting those that continueAfter() was told of.
  std::uint64_t pathCount() const { return pathCount_; }
  // True once a write to the stream has failed; nothing is written after it.
  bool failed() const { return failed_; }

 private:
  void put(std::string_view bytes);
  // A point as a LineString's coordinate line or as a gx:coord.
  enum class PointShape { Line, TrackCoord };
  template <PointShape shape>
  bool writePointAs(std::string_view latitude, std::string_view longitude,
                    std::string_view rawAltitude);
  // writePlainPoint of a coordinate line with an exact altitude.
  [[gnu::noinline]] PlainPoint writeExactPlainLine(std::string_view latitude,
                                                   std::string_view longitude,
                                                   std::string_view rawAltitude);
  // The point of writePointAs that writePlainPoint did not write.
  template <PointShape shape>
  [[gnu::noinline]] bool writeEscapedPoint(std::string_view latitude, std::string_view longitude,
                                           std::string_view rawAltitude);
  void openPlacemark(std::string_view label1, std::string_view label2,
                     const PathStatistics* statistics);
  void putStatistics(const PathStatistics* statistics);
  void putTimeSpan(TimeSpanText span);
  void putLineHead();
  void putTrackHead();
  void closePath(bool atDocumentEnd);
  void putText(std::string_view text);
  void putAltitude(std::string_view rawAltitude, bool exact);
  void putNumber(std::uint64_t value);

  // A path number left out: one NUL byte, which putText never writes, so no
  // text of the document can be taken for it.
  static constexpr char kPathNumberMark = '\0';
  void putLine(std::string_view bytes);
  void endLine() { put(lineEnd()); }
  void putElement(std::string_view open, std::string_view text, std::string_view close);

  std::ostream& out_;
  std::array<char, 2> lineEnd_;
  std::size_t lineEndSize_;
  std::unique_ptr<char[]> ownBuffer_;  // none when the buffer is borrowed
  char* buffer_;
  std::size_t used_ = 0;
  std::uint64_t handedOver_ = 0;  // bytes that left the buffer for the stream
  std::uint64_t pathCount_ = 0;
  bool pathOpen_ = false;
  bool trackOpen_ = false;  // the open path is a gx:Track
  bool partsOpen_ = false;  // the open path has parts
  DocumentForm form_;
  MarkOffsets* marks_ = nullptr;  // while path numbers are left out
  bool failed_ = false;

  // The forms of the last readable coordinates, if they have one: those of
  // nearly every point of a log, which are then told readable at once.
  CoordinateForm latitudeForm_;
  CoordinateForm longitudeForm_;
};

}  // namespace orvatrace

#endif  // ORVATRACE_KML_KML_PATH_WRITER_H_
