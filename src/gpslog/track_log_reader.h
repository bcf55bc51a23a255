#ifndef ORVATRACE_GPSLOG_TRACK_LOG_READER_H_
#define ORVATRACE_GPSLOG_TRACK_LOG_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "gpslog/log_record.h"

namespace orvatrace {

// Reads a GPS track log: whitespace-separated fields that form path-start
// records of four fields ("label1 label2 Start x") and point records of five
// ("label1 label2 latitude longitude altitude"). Records are not tied to lines.
//
// The reader borrows the stream and never closes it. It reads the stream in
// large blocks through one fixed buffer, so memory does not grow with the log;
// only a field that crosses a block boundary is copied aside.
class TrackLogReader {
 public:
  // Longest field accepted; a longer one stops the reading with FieldTooLong,
  // so that a file that is not a log cannot exhaust memory.
  static constexpr std::size_t kMaxFieldLength = std::size_t{1} << 20;
  static constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 16;

  enum class Status { Ok, End, ReadError, FieldTooLong };

  explicit TrackLogReader(std::istream& in, std::size_t blockSize = kDefaultBlockSize);
  TrackLogReader(const TrackLogReader&) = delete;
  TrackLogReader& operator=(const TrackLogReader&) = delete;

  // Fills `record` with the next record and returns true, or returns false
  // when no record is left; status() then tells whether the log ended or
  // failed. A log cut short inside a record yields one CutShort record first.
  // The record's texts stay valid until the next call. Once false, always false.
  bool next(LogRecord& record);

  // Ok while records are being read; End, ReadError or FieldTooLong once
  // next() has returned false.
  Status status() const { return status_; }
  // The line on which the failure was found; meaningful with FieldTooLong.
  std::uint64_t errorLine() const { return errorLine_; }

 private:
  static constexpr int kMaxFields = 5;

  bool readField(int index);
  bool refill();
  void keepFieldsAcrossRefill();

  std::istream& in_;
  std::size_t blockSize_;
  std::unique_ptr<char[]> block_;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;

  int fieldsRead_ = 0;  // fields of the current record read so far
  std::array<std::string_view, kMaxFields> fields_;
  std::array<std::uint64_t, kMaxFields> fieldLines_{};
  // Storage for fields that cannot stay in the block; capacity is reused.
  std::array<std::string, kMaxFields> keptFields_;

  std::uint64_t line_ = 1;
  Status status_ = Status::Ok;
  std::uint64_t errorLine_ = 0;
};

}  // namespace orvatrace

#endif  // ORVATRACE_GPSLOG_TRACK_LOG_READER_H_
