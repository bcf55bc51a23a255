#include "gpslog/track_log_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/ascii.h"

namespace orvatrace {
namespace {

// The integer an altitude field begins with: an optional sign and at least
// one digit. Empty when the field does not begin with an integer.
std::string_view leadingInteger(std::string_view field) {
  std::size_t length = (field[0] == '+' || field[0] == '-') ? 1 : 0;
  const std::size_t firstDigit = length;
  while (length < field.size() && isDigit(field[length])) ++length;
  return length == firstDigit ? std::string_view() : field.substr(0, length);
}

// std::countr_zero, in two halves on a 32-bit processor, where it would
// otherwise be a library call.
int countTrailingZeros(std::uint64_t word) {
  if constexpr (sizeof(std::size_t) < sizeof word) {
    const auto low = static_cast<std::uint32_t>(word);
    if (low != 0) return std::countr_zero(low);
    return 32 + std::countr_zero(static_cast<std::uint32_t>(word >> 32));
  }
  return std::countr_zero(word);
}

// leadingInteger for a field in the block, whose slack keeps the eight bytes
// at the field's start readable. The digits of the usual altitude are found
// at once: a byte is a digit when adding 0x46 and subtracting 0x30 both
// leave its high bit clear, and the lowest byte with a high bit set is the
// first that is not (a carry or borrow only reaches bytes above it).
static_assert(BlockReader::kSlack >= sizeof(std::uint64_t));
std::string_view leadingIntegerInBlock(std::string_view field) {
  if constexpr (std::endian::native != std::endian::little) return leadingInteger(field);
  const std::size_t firstDigit = (field[0] == '+' || field[0] == '-') ? 1 : 0;
  std::uint64_t word;
  std::memcpy(&word, field.data() + firstDigit, sizeof word);
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  const std::uint64_t nonDigits = ((word + kOnes * 0x46) | (word - kOnes * '0')) & (kOnes * 0x80);
  const std::size_t digits =
      std::min<std::size_t>(countTrailingZeros(nonDigits) / 8, field.size() - firstDigit);
  if (digits == 8) return leadingInteger(field);  // may go on past the word
  return digits == 0 ? std::string_view() : field.substr(0, firstDigit + digits);
}

}  // namespace

// Blocks are smaller than the longest field, so a field that ends in its
// block is never too long.
TrackLogReader::TrackLogReader(std::istream& in, std::size_t blockSize) : blocks_(in, blockSize) {}

TrackLogReader::TrackLogReader(std::size_t blockSize) : blocks_(blockSize) {}

bool TrackLogReader::next(LogRecord& record) {
  if (status_ != Status::Ok) return false;
  if (carriedFields_ == 0 && nextInBlock(record)) return true;
  fieldsRead_ = carriedFields_;
  carriedFields_ = 0;
  if (fieldsRead_ == 0 && !readField(0)) {
    if (status_ == Status::Ok) status_ = Status::End;
    return false;
  }
  const bool complete = readFieldsUpTo(recordFieldCount(true));
  const bool pathStart = complete && isPathStartMark(fields_[2]);
  if (!complete || (!pathStart && !readFieldsUpTo(recordFieldCount(false)))) {
    if (status_ != Status::Ok) return false;
    status_ = Status::End;
    endedInsideRecord_ = morePieces_;
    if (morePieces_) return false;  // the next piece finishes the record
    record.kind = LogRecord::Kind::CutShort;
    faultField_ = fields_[0];
    faultIndex_ = 0;
    return true;
  }
  fillRecord(record, fields_, pathStart,
             pathStart ? std::string_view() : leadingInteger(fields_[4]));
  return true;
}

void TrackLogReader::restart(std::uint64_t linesBefore, const UnfinishedRecord& unfinished,
                             NextPiece next) {
  blocks_.restart();
  begin(linesBefore, unfinished, next);
}

void TrackLogReader::restart(char* bytes, std::size_t size, std::uint64_t linesBefore,
                             const UnfinishedRecord& unfinished, NextPiece next) {
  blocks_.restart(bytes, size);
  begin(linesBefore, unfinished, next);
}

void TrackLogReader::begin(std::uint64_t linesBefore, const UnfinishedRecord& unfinished,
                           NextPiece next) {
  block_ = ScannedBlock();
  nextBound_ = 0;
  linesBeforeBlock_ = linesBefore;
  fieldsRead_ = 0;
  for (int i = 0; i < unfinished.fieldCount; ++i) {
    keptLines_[i] = unfinished.lines[i];
    fields_[i] = unfinished.fields[i];
  }
  carriedFields_ = unfinished.fieldCount;
  morePieces_ = next == NextPiece::Follows;
  endedInsideRecord_ = false;
  status_ = Status::Ok;
  errorLine_ = 0;
  lineMark_ = nullptr;
  linesAtMark_ = 1 + linesBefore;
}

TrackLogReader::UnfinishedFields TrackLogReader::unfinished() {
  UnfinishedFields record;
  if (!endedInsideRecord_) return record;
  for (int i = 0; i < fieldsRead_; ++i) {
    record.lines[i] = fieldLine(fields_[i], i);
    record.fields[i] = fields_[i];
  }
  record.fieldCount = fieldsRead_;
  return record;
}

void TrackLogReader::takeUnfinished(UnfinishedRecord& record) {
  const UnfinishedFields fields = unfinished();
  for (int i = 0; i < fields.fieldCount; ++i) {
    record.lines[i] = fields.lines[i];
    // A field carried in from `record` itself is there already.
    if (fields.fields[i].data() != record.fields[i].data())
      record.fields[i].assign(fields.fields[i]);
  }
  record.fieldCount = fields.fieldCount;
}

bool TrackLogReader::readFieldsUpTo(int count) {
  while (fieldsRead_ < count) {
    if (!readField(fieldsRead_)) return false;
  }
  return true;
}

// Nearly every record lies wholly inside the block: take its fields straight
// from the block's field bounds. Returns false, having consumed nothing, when
// the record may reach past the block; readField then takes it field by field.
bool TrackLogReader::nextInBlock(LogRecord& record) {
  const FieldBound* bounds = block_.bounds + nextBound_;
  const std::size_t boundsLeft = block_.boundCount - nextBound_;
  if (boundsLeft < 2 * recordFieldCount(true)) return false;
  const auto field = [&](int i) { return fieldAt(bounds[2 * i], bounds[2 * i + 1]); };
  const std::string_view third = field(2);
  const bool pathStart = isPathStartMark(third);
  const std::size_t boundsUsed = 2 * recordFieldCount(pathStart);
  // The last field may go on in the next block.
  if (boundsLeft < boundsUsed || bounds[boundsUsed - 1] == block_.size) return false;
  nextBound_ += boundsUsed;
  const Fields fields = {field(0), field(1), third, field(3),
                         pathStart ? std::string_view() : field(4)};
  fillRecord(record, fields, pathStart,
             pathStart ? std::string_view() : leadingIntegerInBlock(fields[4]));
  return true;
}

// Makes a record of its complete fields; `altitude` is the integer that the
// fifth field of a point begins with.
void TrackLogReader::fillRecord(LogRecord& record, const Fields& fields, bool pathStart,
                                std::string_view altitude) {
  record.label1 = fields[0];
  record.label2 = fields[1];
  if (pathStart) {
    record.kind = LogRecord::Kind::PathStart;
    return;
  }
  record.latitude = fields[2];
  record.longitude = fields[3];
  record.rawAltitude = altitude;
  if (altitude.empty()) {
    record.kind = LogRecord::Kind::BadAltitude;
    faultField_ = fields[4];
    faultIndex_ = 4;
  } else {
    record.kind = LogRecord::Kind::Point;
  }
}

// Reads the next field of the current record into fields_[index]. Returns
// false when the log ends before the field begins, or on failure (status_).
bool TrackLogReader::readField(int index) {
  while (nextBound_ == block_.boundCount) {
    if (!refill()) return false;
  }
  const std::size_t start = block_.bounds[nextBound_];
  const std::size_t end = block_.bounds[nextBound_ + 1];
  nextBound_ += 2;
  if (end == block_.size) return gatherField(index, start);
  fields_[index] = fieldAt(start, end);
  fieldsRead_ = index + 1;
  return true;
}

// Reads a field that runs from `start` to the end of the block, and maybe
// on through the blocks after it. In memory, it lies whole where it is;
// otherwise its bytes are gathered into storage of its own.
bool TrackLogReader::gatherField(int index, std::size_t start) {
  const bool inMemory = blocks_.inMemory();
  const char* const first = block_.bytes + start;
  std::size_t size = block_.size - start;
  std::string& kept = keptFields_[index];
  if (!inMemory) kept.assign(first, size);
  keptLines_[index] = lineAt(first);
  while (size <= kMaxFieldLength && refill()) {
    const FieldGoingOn goingOn = fieldGoingOn(block_.bounds, block_.boundCount, block_.size);
    nextBound_ = goingOn.boundsUsed;
    if (!inMemory) kept.append(block_.bytes, std::min(goingOn.size, kMaxFieldLength + 1 - size));
    size += goingOn.size;
    if (!goingOn.toBlockEnd) break;
  }
  if (status_ == Status::ReadError) return false;
  if (size > kMaxFieldLength) {
    status_ = Status::FieldTooLong;
    errorLine_ = keptLines_[index];
    return false;
  }
  fields_[index] = inMemory ? std::string_view(first, size) : std::string_view(kept);
  fieldsRead_ = index + 1;
  return true;
}

// Reads the next block. Returns false at the end of the log or on a read
// error; a read error is never taken for the end of the log.
bool TrackLogReader::refill() {
  // The fields read so far point into the block that is about to go.
  for (int i = 0; i < fieldsRead_; ++i) {
    if (blocks_.holds(fields_[i].data())) keepField(i);
  }
  linesBeforeBlock_ += block_.lineFeeds;
  block_ = blocks_.next();
  nextBound_ = 0;
  lineMark_ = block_.bytes;
  linesAtMark_ = 1 + linesBeforeBlock_;
  if (block_.readError) {
    status_ = Status::ReadError;
    return false;
  }
  return block_.size > 0;
}

void TrackLogReader::keepField(int index) {
  keptLines_[index] = lineAt(fields_[index].data());
  if (blocks_.inMemory()) return;  // the field stays where it is
  keptFields_[index].assign(fields_[index]);
  fields_[index] = keptFields_[index];
}

// Counts from the place asked before, or from the end of the block when that
// is nearer (the fields kept when the block is about to go lie near its end),
// and moves the mark there.
std::uint64_t TrackLogReader::lineAt(const char* position) {
  const char* dataEnd = block_.bytes + block_.size;
  if (position < lineMark_) {
    linesAtMark_ -= static_cast<std::uint64_t>(std::count(position, lineMark_, '\n'));
  } else if (position - lineMark_ <= dataEnd - position) {
    linesAtMark_ += static_cast<std::uint64_t>(std::count(lineMark_, position, '\n'));
  } else {
    linesAtMark_ = 1 + linesBeforeBlock_ + block_.lineFeeds -
                   static_cast<std::uint64_t>(std::count(position, dataEnd, '\n'));
  }
  lineMark_ = position;
  return linesAtMark_;
}

std::uint64_t TrackLogReader::fieldLine(std::string_view field, int index) {
  return blocks_.holds(field.data()) ? lineAt(field.data()) : keptLines_[index];
}

}  // namespace orvatrace
