#include "gpslog/track_log_reader.h"

#include <algorithm>
#include <functional>

namespace orvatrace {
namespace {

// Whitespace separates fields: space, tab, line feed, vertical tab, form feed
// and carriage return. Every other byte, control bytes included, is field text.
constexpr bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipSpace(const char* p, const char* end, std::uint64_t& line) {
  for (; p < end && isSpace(*p); ++p) line += (*p == '\n');
  return p;
}

const char* findSpace(const char* p, const char* end) { return std::find_if(p, end, isSpace); }

// The integer an altitude field begins with: an optional sign and at least
// one digit. Empty when the field does not begin with an integer.
std::string_view leadingInteger(std::string_view field) {
  std::size_t length = (!field.empty() && (field[0] == '+' || field[0] == '-')) ? 1 : 0;
  const std::size_t firstDigit = length;
  while (length < field.size() && isDigit(field[length])) ++length;
  return length == firstDigit ? std::string_view() : field.substr(0, length);
}

}  // namespace

TrackLogReader::TrackLogReader(std::istream& in, std::size_t blockSize)
    : in_(in), blockSize_(std::max<std::size_t>(blockSize, 1)), block_(new char[blockSize_]) {}

bool TrackLogReader::next(LogRecord& record) {
  if (status_ != Status::Ok) return false;
  fieldsRead_ = 0;
  if (!readField(0)) {
    if (status_ == Status::Ok) status_ = Status::End;
    return false;
  }
  record.line = fieldLines_[0];
  const bool complete =
      readField(1) && readField(2) && readField(3) && (fields_[2] == "Start" || readField(4));
  if (!complete) {
    if (status_ != Status::Ok) return false;
    status_ = Status::End;
    record.kind = LogRecord::Kind::CutShort;
    return true;
  }
  record.label1 = fields_[0];
  record.label2 = fields_[1];
  if (fields_[2] == "Start") {
    record.kind = LogRecord::Kind::PathStart;
    return true;
  }
  record.latitude = fields_[2];
  record.longitude = fields_[3];
  record.rawAltitude = leadingInteger(fields_[4]);
  if (record.rawAltitude.empty()) {
    record.kind = LogRecord::Kind::BadAltitude;
    record.line = fieldLines_[4];
  } else {
    record.kind = LogRecord::Kind::Point;
  }
  return true;
}

// Reads the next field of the current record into fields_[index]. Returns
// false when the log ends before the field begins, or on failure (status_).
bool TrackLogReader::readField(int index) {
  pos_ = skipSpace(pos_, end_, line_);
  while (pos_ == end_) {
    if (!refill()) return false;
    pos_ = skipSpace(pos_, end_, line_);
  }
  fieldLines_[index] = line_;
  const char* start = pos_;
  pos_ = findSpace(pos_, end_);
  if (pos_ < end_) {
    fields_[index] = std::string_view(start, pos_ - start);
  } else {
    // The field runs into the next block: gather it aside.
    std::string& kept = keptFields_[index];
    kept.assign(start, pos_);
    while (pos_ == end_ && kept.size() <= kMaxFieldLength && refill()) {
      start = pos_;
      pos_ = findSpace(pos_, std::min(end_, start + (kMaxFieldLength + 1 - kept.size())));
      kept.append(start, pos_);
    }
    if (status_ == Status::ReadError) return false;
    fields_[index] = kept;
  }
  if (fields_[index].size() > kMaxFieldLength) {
    status_ = Status::FieldTooLong;
    errorLine_ = fieldLines_[index];
    return false;
  }
  fieldsRead_ = index + 1;
  return true;
}

// Reads the next block. Returns false at the end of the log or on a read
// error; a read error is never taken for the end of the log.
bool TrackLogReader::refill() {
  keepFieldsAcrossRefill();
  in_.read(block_.get(), static_cast<std::streamsize>(blockSize_));
  const std::size_t count = static_cast<std::size_t>(in_.gcount());
  if (in_.bad()) {
    status_ = Status::ReadError;
    return false;
  }
  pos_ = block_.get();
  end_ = pos_ + count;
  return count > 0;
}

// The fields already read for the current record point into the block that
// is about to be overwritten; move them to storage of their own.
void TrackLogReader::keepFieldsAcrossRefill() {
  const char* blockBegin = block_.get();
  const char* blockEnd = blockBegin + blockSize_;
  const std::less<const char*> before;
  for (int i = 0; i < fieldsRead_; ++i) {
    const char* data = fields_[i].data();
    if (!before(data, blockBegin) && before(data, blockEnd)) {
      keptFields_[i].assign(fields_[i]);
      fields_[i] = keptFields_[i];
    }
  }
}

}  // namespace orvatrace
