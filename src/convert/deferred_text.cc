#include "convert/deferred_text.h"

#include <cstring>

namespace orvatrace {
namespace {

// The text a turn writes besides the body and the spooled points: the heads
// and ends of a few paths, unless their labels are long.
constexpr std::size_t kTextCapacity = std::size_t{1} << 16;

}  // namespace

DeferredText::DeferredText(DeferredPieces& pieces)
    : pieces_(pieces), bytes_(new char[kTextCapacity]), text_(this) {}

void DeferredText::begin(std::size_t index, std::ostream& target, bool inWriteTurns) {
  index_ = index;
  target_ = &target;
  inWriteTurns_ = inWriteTurns;
  inWriteTurn_ = straight_ = stopped_ = false;
  keptCount_ = 0;
  setp(bytes_.get(), bytes_.get() + kTextCapacity);
  text_.clear();
}

bool DeferredText::keepPoints(std::size_t spool, const SpooledPoints& points) {
  // With one spool, the next path's points would have nowhere to go.
  if (straight_ || keptCount_ == kept_.size() || pieces_.spools.size() < 2) {
    goStraight();
    return false;
  }
  kept_[keptCount_++] = {
      static_cast<std::size_t>(pptr() - pbase()), false, spool, points, {}, nullptr, 0};
  return true;
}

bool DeferredText::keepBody(std::string_view text, const KmlPathWriter::MarkOffsets& marks,
                            std::uint64_t firstNumber) {
  if (!straight_ && keptCount_ < kept_.size()) {
    kept_[keptCount_++] = {
        static_cast<std::size_t>(pptr() - pbase()), true, 0, {}, text, &marks, firstNumber};
    return true;
  }
  std::ostream* const target = goStraight();
  return target != nullptr && KmlPathWriter::writeNumbered(*target, text, marks, firstNumber);
}

std::ostream* DeferredText::goStraight() {
  if (!straight_) {
    straight_ = true;
    writeKept();
    setp(nullptr, nullptr);
  }
  return stopped_ ? nullptr : target_;
}

void DeferredText::finish() {
  goStraight();
  if (inWriteTurn_) pieces_.writeTurns.pass(AfterTurn::GoOn);
  inWriteTurn_ = false;
}

void DeferredText::writeKept() {
  if (inWriteTurns_ && !inWriteTurn_) {
    inWriteTurn_ = pieces_.writeTurns.await(index_);
    stopped_ = !inWriteTurn_;
  }
  std::ostream& out = *target_;
  const auto put = [&](std::string_view bytes) {
    return static_cast<bool>(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
  };
  bool written = !stopped_;
  bool read = true;
  std::size_t textAt = 0;
  for (std::size_t i = 0; i < keptCount_ && written && read; ++i) {
    const Kept& kept = kept_[i];
    written = put(std::string_view(bytes_.get() + textAt, kept.textEnd - textAt));
    textAt = kept.textEnd;
    if (!written) break;
    if (kept.isBody) {
      written = KmlPathWriter::writeNumbered(out, kept.body, *kept.marks, kept.firstNumber);
      continue;
    }
    // A failed write stops the copy as a failed read does; which it was is
    // told by the stream's state.
    read = copySpooledPoints(pieces_.spools[kept.spool], kept.points, copyBuffer_, put);
    written = out.good();
  }
  const auto textEnd = static_cast<std::size_t>(pptr() - pbase());
  if (written && read) written = put(std::string_view(bytes_.get() + textAt, textEnd - textAt));
  if (!stopped_ && !written) {
    pieces_.fail(ConversionStatus::WriteFailed);
  } else if (!stopped_ && !read) {
    pieces_.fail(ConversionStatus::SpoolFailed);
  }
  releaseSpools();
  keptCount_ = 0;
}

void DeferredText::releaseSpools() {
  for (std::size_t i = 0; i < keptCount_; ++i) {
    if (!kept_[i].isBody) pieces_.spools.release(kept_[i].spool);
  }
}

DeferredText::int_type DeferredText::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize DeferredText::xsputn(const char* bytes, std::streamsize count) {
  if (!straight_ && epptr() - pptr() >= count) {
    std::memcpy(pptr(), bytes, static_cast<std::size_t>(count));
    pbump(static_cast<int>(count));
    return count;
  }
  std::ostream* const target = goStraight();
  if (target == nullptr || !target->write(bytes, count)) return 0;
  return count;
}

int DeferredText::sync() {
  if (!straight_) return 0;
  return target_->flush() ? 0 : -1;
}

}  // namespace orvatrace
