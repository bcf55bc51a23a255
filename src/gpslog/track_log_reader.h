#ifndef ORVATRACE_GPSLOG_TRACK_LOG_READER_H_
#define ORVATRACE_GPSLOG_TRACK_LOG_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "gpslog/block_reader.h"
#include "gpslog/field_scan.h"
#include "gpslog/log_record.h"

namespace orvatrace {

// Reads a GPS track log: whitespace-separated fields that form path-start
// records of four fields ("label1 label2 Start x") and point records of five
// ("label1 label2 latitude longitude altitude"). Records are not tied to lines.
//
// The reader borrows the stream and never closes it; from construction to
// destruction a thread of the reader's reads it (see BlockReader). It reads
// the stream in large blocks through a few fixed buffers, so memory does not
// grow with the log; only a field that crosses a block boundary is copied
// aside.
class TrackLogReader {
 public:
  // Longest field accepted; a longer one stops the reading with FieldTooLong,
  // so that a file that is not a log cannot exhaust memory.
  static constexpr std::size_t kMaxFieldLength = std::size_t{1} << 20;
  static constexpr std::size_t kDefaultBlockSize = kMaxScanSize;
  static_assert(kMaxScanSize < kMaxFieldLength);

  enum class Status { Ok, End, ReadError, FieldTooLong };

  // Reads `in` in blocks of `blockSize` bytes, rounded up to a multiple of 64
  // and at most kMaxScanSize (just under 64 KiB).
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
  using Fields = std::array<std::string_view, kMaxFields>;

  bool nextInBlock(LogRecord& record);
  void fillRecord(LogRecord& record, const Fields& fields, bool pathStart,
                  std::string_view altitude);
  bool readField(int index);
  bool gatherField(int index, std::size_t start);
  bool refill();
  void keepField(int index);
  bool inBlock(std::string_view field) const;
  std::string_view fieldAt(std::size_t start, std::size_t end) const {
    return std::string_view(block_.bytes + start, end - start);
  }
  std::uint64_t lineAt(const char* position) const;
  // The line of field `index` of the current record.
  std::uint64_t fieldLine(std::string_view field, int index) const;

  BlockReader blocks_;
  ScannedBlock block_;
  std::size_t nextBound_ = 0;  // the pair of the next field to read
  std::uint64_t linesBeforeBlock_ = 0;

  int fieldsRead_ = 0;  // fields of the current record read so far
  Fields fields_;
  // Storage for fields that cannot stay in the block, and their lines;
  // capacity is reused from record to record.
  std::array<std::string, kMaxFields> keptFields_;
  std::array<std::uint64_t, kMaxFields> keptLines_{};

  Status status_ = Status::Ok;
  std::uint64_t errorLine_ = 0;
};

}  // namespace orvatrace

#endif  // ORVATRACE_GPSLOG_TRACK_LOG_READER_H_
