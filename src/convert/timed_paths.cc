#include "convert/timed_paths.h"

#include <algorithm>

namespace orvatrace {

TimedPaths::TimedPaths(const TimeOptions& options, const PathSpool& spool,
                       std::string_view lineEnd)
    : times_(options.format, options.offsetMinutes),
      output_(options.output),
      offsetGiven_(options.offsetGiven),
      spool_(spool),
      whens_(*spool.whens, lineEnd, timedForm(AltitudeMode::Unset)),
      coords_(*spool.coords, lineEnd, timedForm(AltitudeMode::Unset)),
      copyBuffer_(new char[2 * kCopySize]) {}

void TimedPaths::beginPath(std::string_view label1, std::string_view label2, std::uint64_t line,
                           KmlPathWriter& document, WarningList& warnings) {
  closePath(document, warnings);
  open_ = true;
  label1_.assign(label1);
  label2_.assign(label2);
  line_ = line;
  timed_ = false;
  timedCoordsFrom_ = 0;
}

void TimedPaths::closePath(KmlPathWriter& document, WarningList& warnings) {
  if (!open_) return;
  open_ = false;
  whens_.flush();
  coords_.flush();
  if (failed()) return;
  const bool track = output_ == TimeOutput::Track;
  if (timed_) {
    char begin[LabelTime::kMaxTextSize], end[LabelTime::kMaxTextSize];
    const TimeSpanText span{std::string_view(begin, utc_.write(first_, begin)),
                            std::string_view(end, utc_.write(last_, end))};
    if (track) {
      document.beginTrack(label1_, label2_, span);
      copy(*spool_.whens, 0, whens_.written(), document, false);
      copy(*spool_.coords, timedCoordsFrom_, coords_.written(), document, false);
    } else {
      document.beginPath(label1_, label2_, span);
      copy(*spool_.coords, 0, coords_.written(), document, false);
    }
  } else {
    document.beginPath(label1_, label2_);
    copy(*spool_.coords, 0, coords_.written(), document, track);
    warnings.add(WarningKind::PathWithoutTime, [&] { return line_; });
  }
  document.endPath();
  rewind();
}

void TimedPaths::copy(std::iostream& spooled, std::uint64_t from, std::uint64_t to,
                      KmlPathWriter& document, bool asLine) {
  if (from == to || failed_) return;
  spooled.clear();
  if (!spooled.seekg(static_cast<std::streamoff>(from))) {
    failed_ = true;
    return;
  }
  char* const in = copyBuffer_.get();
  char* const out = in + kCopySize;
  // In a gx:coord line, the coordinates follow a tag and a space follows
  // each but the last; the indent follows a line end.
  bool inTag = false;
  char before = '\n';
  for (std::uint64_t left = to - from; left > 0;) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopySize));
    if (!spooled.read(in, static_cast<std::streamsize>(size))) {
      failed_ = true;
      return;
    }
    left -= size;
    if (!asLine) {
      document.writePrepared(std::string_view(in, size));
      continue;
    }
    std::size_t written = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const char c = in[i];
      if (inTag) {
        inTag = c != '>';
      } else if (c == '<') {
        inTag = true;
      } else {
        const bool between = c == ' ' && before != ' ' && before != '\n';
        out[written++] = between ? ',' : c;
        before = c;
      }
    }
    document.writePrepared(std::string_view(out, written));
  }
}

void TimedPaths::rewind() {
  whens_.rewind();
  coords_.rewind();
}

}  // namespace orvatrace
