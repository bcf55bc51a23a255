#include "convert/timed_paths.h"

#include <algorithm>

#include "convert/deferred_text.h"

namespace orvatrace {

TimedPaths::TimedPaths(const TimeOptions& options, const PathSpool& spool, std::string_view lineEnd)
    : times_(options.format, options.offsetMinutes),
      output_(options.output),
      offsetGiven_(options.offsetGiven),
      lineEnd_(lineEnd),
      spool_(spool),
      writerBuffers_(new char[2 * KmlPathWriter::kBufferRoom]) {
  makeSpoolWriters();
}

TimedPaths::TimedPaths(const TimeOptions& options, PathSpools& spools, std::string_view lineEnd)
    : TimedPaths(options, spools[0], lineEnd) {
  spools_ = &spools;
}

TimedPaths::TimedPaths(const TimeOptions& options, std::size_t whensCapacity,
                       std::size_t coordsCapacity, std::string_view lineEnd)
    : times_(options.format, options.offsetMinutes),
      output_(options.output),
      offsetGiven_(options.offsetGiven),
      lineEnd_(lineEnd),
      whensMemory_(std::make_unique<MemorySpool>(whensCapacity)),
      coordsMemory_(std::make_unique<MemorySpool>(coordsCapacity)),
      spool_{whensMemory_.get(), coordsMemory_.get()},
      writerBuffers_(new char[2 * KmlPathWriter::kBufferRoom]) {
  beginAhead(false);
}

void TimedPaths::makeSpoolWriters() {
  whensOutput_.target(*spool_.whens);
  coordsOutput_.target(*spool_.coords);
  whens_.emplace(whensOutput_.stream(), lineEnd_, writerBuffers_.get(),
                 timedForm(AltitudeMode::Unset));
  coords_.emplace(coordsOutput_.stream(), lineEnd_,
                  writerBuffers_.get() + KmlPathWriter::kBufferRoom,
                  timedForm(AltitudeMode::Unset));
}

void TimedPaths::beginAhead(bool pathOpen) {
  whensMemory_->clear();
  coordsMemory_->clear();
  // Writers of their own, as a failure of one body's stays with it.
  makeSpoolWriters();
  ahead_ = true;
  failed_ = false;
  timesWithoutZone_ = false;
  whensFrom_ = coordsFrom_ = 0;
  assumedOpen_ = continued_ = open_ = pathOpen;
  continuedClosed_ = false;
  continuedPoints_ = 0;
  continuedTimedFirst_ = false;
  waiting_ = waitingWithLines_ = 0;
  // The path's times before the body are taken to be valid, and its times in
  // the body are kept as if none were before them: the turn checks that
  // guess (canTakeOver).
  timed_ = pathOpen;
  kept_.clear();
  timedCoordsFrom_ = 0;
}

void TimedPaths::flush() {
  whens_->flush();
  coords_->flush();
}

void TimedPaths::beginPath(std::string_view label1, std::string_view label2, std::uint64_t line,
                           KmlPathWriter& document, WarningList& warnings) {
  closePath(document, warnings);
  if (spoolTaken_) takeFreeSpool();
  open_ = true;
  keepLabels(label1, label2);
  line_ = line;
  timed_ = false;
  kept_.clear();
  timedCoordsFrom_ = coordsFrom_;
}

void TimedPaths::keepLabels(std::string_view label1, std::string_view label2) {
  if (ahead_) {
    label1_ = label1;
    label2_ = label2;
    return;
  }
  labelCopies_[0].assign(label1);
  labelCopies_[1].assign(label2);
  label1_ = labelCopies_[0];
  label2_ = labelCopies_[1];
}

void TimedPaths::closePath(KmlPathWriter& document, WarningList& warnings, DeferredText* deferred) {
  if (!open_) return;
  open_ = false;
  // A path without a valid time has its own warning, below, for its points.
  waiting_ = waitingWithLines_ = 0;
  flush();
  if (continued_) {
    // Its head is the turn's to write.
    continued_ = false;
    continuedClosed_ = true;
    continuedKept_ = kept_;
    continuedWhensEnd_ = whens_->written();
    continuedCoordsEnd_ = coords_->written();
    startNextPath(false);
    return;
  }
  if (failed()) return;
  const bool track = output_ == TimeOutput::Track;
  SpooledPoints points;
  points.coordsTo = coords_->written();
  if (timed_) {
    char begin[LabelTime::kMaxTextSize], end[LabelTime::kMaxTextSize];
    const TimeSpanText span{std::string_view(begin, utc_.write(kept_.first(), begin)),
                            std::string_view(end, utc_.write(kept_.latest(), end))};
    if (track) {
      document.beginTrack(label1_, label2_, span);
      points.whensFrom = whensFrom_;
      points.whensTo = whens_->written();
      points.coordsFrom = timedCoordsFrom_;
    } else {
      document.beginPath(label1_, label2_, span);
      points.coordsFrom = coordsFrom_;
    }
  } else {
    document.beginPath(label1_, label2_);
    points.coordsFrom = coordsFrom_;
    points.asLine = track;
    warnings.add(WarningKind::PathWithoutTime, [&] { return line_; });
  }
  bool kept = false;
  if (deferred != nullptr) {
    document.flush();
    kept = deferred->keepPoints(currentSpool_, points);
  }
  if (!kept) copy(points, document);
  document.endPath();
  startNextPath(kept);
}

void TimedPaths::addWaiting(WarningList& warnings) {
  for (std::size_t i = 0; i < waitingWithLines_; ++i) {
    warnings.add(noValidTimeKind(), [&] { return waitingLines_[i]; });
  }
  warnings.addWithoutLines(waiting_ - waitingWithLines_);
  waiting_ = waitingWithLines_ = 0;
}

void TimedPaths::startNextPath(bool kept) {
  if (ahead_) {
    whensFrom_ = whens_->written();
    coordsFrom_ = coords_->written();
  } else if (kept) {
    spoolTaken_ = true;
  } else {
    whens_->rewind();
    coords_->rewind();
  }
}

void TimedPaths::takeFreeSpool() {
  spoolTaken_ = false;
  if (!spools_->swap(currentSpool_)) {
    failed_ = true;
    return;
  }
  spool_ = (*spools_)[currentSpool_];
  makeSpoolWriters();
  whens_->rewind();
  coords_->rewind();
}

bool TimedPaths::canTakeOver(const TimedPaths& ahead) const {
  if (!ahead.assumedOpen_) return !open_;
  // Without an open path, the body's first points would open one.
  if (!open_) return ahead.continuedPoints_ == 0;
  if (ahead.continuedKept().any()) {
    // The body kept its times as if none were before them, which holds
    // unless its first is earlier than the latest kept before it. A path
    // without any point yet takes the body's warnings of its points, all
    // told at once, only from a valid time on: before it they would have
    // waited.
    if (!timed_) return waiting_ == 0 && ahead.continuedTimedFirst_;
    return kept_.canJoin(ahead.continuedKept());
  }
  if (timed_) return true;
  // A path without any valid time, so far: the body told of its points as
  // of a path with one, and kept none of them out of the track.
  return !ahead.continuedClosed_ && ahead.continuedPoints_ == 0;
}

std::string_view TimedPaths::aheadWhens(const TimedPaths& ahead, std::uint64_t from) {
  return ahead.whensMemory_->bytes(from, ahead.whens_->written());
}

std::string_view TimedPaths::aheadCoords(const TimedPaths& ahead, std::uint64_t from) {
  return ahead.coordsMemory_->bytes(from, ahead.coords_->written());
}

void TimedPaths::takeOverHead(const TimedPaths& ahead, KmlPathWriter& document,
                              WarningList& warnings, DeferredText* deferred) {
  timesWithoutZone_ = timesWithoutZone_ || ahead.timesWithoutZone_;
  if (!ahead.assumedOpen_ || !open_) return;
  const std::uint64_t whensEnd =
      ahead.continuedClosed_ ? ahead.continuedWhensEnd_ : ahead.whens_->written();
  const std::uint64_t coordsEnd =
      ahead.continuedClosed_ ? ahead.continuedCoordsEnd_ : ahead.coords_->written();
  if (ahead.continuedKept().any()) {
    if (!timed_) {
      // The points before without a valid time are left out now.
      timed_ = true;
      timedCoordsFrom_ = coords_->written();
    }
    kept_.join(ahead.continuedKept());
  }
  whens_->writePrepared(ahead.whensMemory_->bytes(0, whensEnd));
  coords_->writePrepared(ahead.coordsMemory_->bytes(0, coordsEnd));
  if (ahead.continuedClosed_) closePath(document, warnings, deferred);
}

void TimedPaths::takeOverTail(const TimedPaths& ahead, std::uint64_t linesBefore) {
  // A path that the body began and left open; otherwise the open path, if
  // any, went on through the whole body.
  if (!ahead.open_ || ahead.continued_) return;
  if (spoolTaken_) takeFreeSpool();
  open_ = true;
  keepLabels(ahead.label1_, ahead.label2_);
  line_ = linesBefore + ahead.line_;
  timed_ = ahead.timed_;
  waiting_ = ahead.waiting_;
  waitingWithLines_ = ahead.waitingWithLines_;
  for (std::size_t i = 0; i < waitingWithLines_; ++i) {
    waitingLines_[i] = linesBefore + ahead.waitingLines_[i];
  }
  kept_ = ahead.kept_;
  timedCoordsFrom_ = 0;
  whens_->writePrepared(aheadWhens(ahead, ahead.whensFrom_));
  // A track leaves out the points before its first valid time.
  const bool track = output_ == TimeOutput::Track;
  coords_->writePrepared(
      aheadCoords(ahead, track && ahead.timed_ ? ahead.timedCoordsFrom_ : ahead.coordsFrom_));
}

void TimedPaths::copy(const SpooledPoints& points, KmlPathWriter& document) {
  if (failed_) return;
  const auto put = [&](std::string_view bytes) {
    document.writePrepared(bytes);
    return true;
  };
  failed_ = !copySpooledPoints(spool_, points, copyBuffer_, put);
}

}  // namespace orvatrace
