#ifndef ORVATRACE_CONVERT_PATH_STATE_H_
#define ORVATRACE_CONVERT_PATH_STATE_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/path_figures.h"
#include "convert/warning_sink.h"
#include "gpslog/label_time.h"

namespace orvatrace {

// What a spooled path's Placemark, written once the path closes, needs to
// know of its points so far. One value, read in parts and joined.
//
// A piece's body converted ahead of its turn (piece_protocol.h) reads the
// part of a path that goes on from before the body as a path of its own,
// from a guess of what came before it (beginContinuing()). In the turn, the path
// as the pieces before left it checks that guess against the part
// (canAppend) and joins it (append); when the guess was wrong, the body is
// converted again. A figure added here is one field, its start in begin()
// and its line in append(); if its value depends on the points before the
// part, its guess goes into beginContinuing() and its check into
// canAppend().
struct PathState {
  std::uint64_t line = 0;    // of the path's first record, for its warnings
  std::uint64_t points = 0;  // added to the path
  // A point has a valid time. Guess: the points before the part have one.
  bool timed = false;
  // Which point, from 1, has the first time kept; 0 before one has.
  std::uint64_t firstKeptPoint = 0;
  // The times kept (see KeptTimes). Guess: they are earlier than any of the
  // part's, which keeps its own as if none came before them.
  KeptTimes kept;
  // The points without a valid time while the path has none: their
  // warnings wait, with the lines of the first. Guess: none wait.
  std::uint64_t waiting = 0;
  std::size_t waitingWithLines = 0;
  std::array<std::uint64_t, WarningSink::kWithLines> waitingLines{};
  // Whether each of those was a local time that the zone's clocks skip.
  std::array<bool, WarningSink::kWithLines> waitingSkipped{};
  // Its parts: a path split at gaps in its times goes on in a new part.
  // Guess: no gap comes before the part's first valid time, which goes on in
  // the part before it.
  std::uint64_t parts = 1;
  // The figures of its points (see PathFigures), when the document has
  // them; a part's are counted apart and joined by TimedPaths::append,
  // which needs no guess of them.
  PathFigures figures;

  // Begins a path on `line`, from nothing. Only the fields that every path
  // begins with are set: a log of a path start a line begins a path a
  // record.
  void begin(std::uint64_t line) {
    this->line = line;
    points = firstKeptPoint = waiting = 0;
    waitingWithLines = 0;
    parts = 1;
    timed = false;
    kept.clear();
    figures.begin();
  }
  // Begins a part that goes on from before a body, from its guess.
  void beginContinuing() {
    begin(0);
    timed = true;
    figures.beginContinuing();
  }

  // Whether `part`, read from beginContinuing(), is what these points would
  // made of the same points after them; `partClosed` when the part ends
  // with the path. A path splits where a valid time is more than
  // `splitGap` seconds after the latest before it, if `splitGap` is not
  // negative.
  bool canAppend(const PathState& part, bool partClosed, std::int64_t splitGap) const {
    if (!figures.canJoin(part.figures)) return false;
    if (part.kept.any()) {
      // The part's first valid time is that of the whole path only when no
      // point came before it: before one, their warnings would have waited.
      if (!timed) return waiting == 0 && part.firstKeptPoint == 1;
      if (splitGap >= 0 && kept.any() &&
          isMoreThanAfter(part.kept.first(), kept.latest(), splitGap)) {
        return false;
      }
      return kept.canJoin(part.kept);
    }
    if (timed) return true;
    // No valid time so far: the part told of its points as of a path with
    // one, and left them out of a track.
    return !partClosed && part.points == 0;
  }
  // Goes on with `part`, which canAppend().
  void append(const PathState& part) {
    if (part.kept.any()) {
      timed = true;
      if (firstKeptPoint == 0) firstKeptPoint = points + part.firstKeptPoint;
    }
    kept.join(part.kept);
    points += part.points;
    parts += part.parts - 1;
  }
  // For a path begun in a body, counted from its start: its lines go on
  // after `linesBefore`.
  void moveAfter(std::uint64_t linesBefore) {
    line += linesBefore;
    for (std::size_t i = 0; i < waitingWithLines; ++i) waitingLines[i] += linesBefore;
  }
};

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_PATH_STATE_H_
