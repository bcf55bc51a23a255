#ifndef ORVATRACE_CONVERT_PIECE_HANDOVER_H_
#define ORVATRACE_CONVERT_PIECE_HANDOVER_H_

#include <cstdint>
#include <string>

#include "gpslog/track_log_reader.h"

namespace orvatrace {

// What the pieces written so far leave to the next one. A body converted
// ahead of its turn (ConvertedAhead) counts from its own start; a part of a
// piece converted in its turn goes on from here and counts from the log's
// start. The two operations keep both rules in one place.
struct PieceHandover {
  std::uint64_t lines = 0;      // line feeds up to the end of the pieces written
  std::uint64_t pathCount = 0;  // paths written; the last of them is open
  // The record the last piece ended inside, if any, with its lines.
  TrackLogReader::UnfinishedRecord unfinished;

  // Makes room for the longest record a piece may end inside, so that
  // taking one over needs no memory.
  void reserveFields() {
    for (std::string& field : unfinished.fields) field.reserve(TrackLogReader::kMaxFieldLength);
  }

  // After a body converted ahead, from its own start, which began at a
  // record with a path open before it if any piece came before: its lines,
  // paths and unfinished record follow these.
  void append(std::uint64_t pieceLines, std::uint64_t piecePaths,
              const TrackLogReader::UnfinishedFields& pieceUnfinished) {
    unfinished.fieldCount = pieceUnfinished.fieldCount;
    for (int i = 0; i < unfinished.fieldCount; ++i) {
      unfinished.fields[i].assign(pieceUnfinished.fields[i]);
      unfinished.lines[i] = lines + pieceUnfinished.lines[i];
    }
    lines += pieceLines;
    pathCount += piecePaths;
  }

  // After a piece converted in its turn by `reader`, which went on from
  // here: its counts, from the log's start, are the new ones.
  void takeOver(std::uint64_t logPaths, TrackLogReader& reader) {
    reader.takeUnfinished(unfinished);
    lines = reader.lines();
    pathCount = logPaths;
  }
};

}  // namespace orvatrace

#endif  // ORVATRACE_CONVERT_PIECE_HANDOVER_H_
