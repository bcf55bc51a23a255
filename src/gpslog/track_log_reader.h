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
#include "gpslog/record_grammar.h"

namespace orvatrace {

// Reads the records of a GPS track log (see record_grammar.h), a piece of
// the log at a time.
//
// The conversion reads each piece where it lies in memory: no field is
// copied, however long. One reader is restarted for piece after piece; each
// time it is told how many lines come before the piece, and is handed the
// fields of a record that the piece before left unfinished.
//
// A reader may read a stream instead, in pieces or whole: the mode that only
// the tests, the fuzz target and the conversion in one go that the others
// are checked against use. The reader then borrows the stream and never
// closes it, reads it in large blocks through one fixed buffer, so that
// memory does not grow with the log, and copies aside only a field that
// crosses from one block to the next.
class TrackLogReader {
 public:
  // Longest field accepted; a longer one stops the reading with FieldTooLong,
  // so that a file that is not a log cannot exhaust memory.
  static constexpr std::size_t kMaxFieldLength = std::size_t{1} << 20;
  static constexpr std::size_t kDefaultBlockSize = kMaxScanSize;
  static_assert(kMaxScanSize < kMaxFieldLength);

  enum class Status { Ok, End, ReadError, FieldTooLong };

  // The fields of a record that one piece of a log ends inside, with their
  // lines, for the reader of the next piece.
  struct UnfinishedRecord {
    int fieldCount = 0;
    std::array<std::string, kMaxRecordFields - 1> fields;
    std::array<std::uint64_t, kMaxRecordFields - 1> lines{};

    // Where in a record the fields leave a reading.
    RecordState state() const {
      RecordState state;
      for (int i = 0; i < fieldCount; ++i) state = state.after(isPathStartMark(fields[i]));
      return state;
    }
  };

  // Reads the stream `in` in blocks of `blockSize` bytes, rounded up to a multiple of 64
  // and at most kMaxScanSize (just under 64 KiB).
  explicit TrackLogReader(std::istream& in, std::size_t blockSize = kDefaultBlockSize);
  // Reads only pieces in memory (see restart with bytes).
  explicit TrackLogReader(std::size_t blockSize = kDefaultBlockSize);
  TrackLogReader(const TrackLogReader&) = delete;
  TrackLogReader& operator=(const TrackLogReader&) = delete;

  // Fills `record` with the next record and returns true, or returns false
  // when no record is left; status() then tells whether the log ended or
  // failed. A log cut short inside a record yields one CutShort record first.
  // The record's texts stay valid until the next call. Once false, always
  // false, until restart().
  bool next(LogRecord& record);

  // Whether another piece of the log follows the one being read.
  enum class NextPiece { None, Follows };

  // Reads what the stream holds from now on as a new piece of the log: its
  // lines follow `linesBefore` lines, and its first record begins with the
  // fields of `unfinished`, which the reader borrows until the next restart.
  // When another piece follows, a record cut short at the end is no CutShort
  // record: next() returns false with End, and unfinished() tells its
  // fields.
  void restart(std::uint64_t linesBefore, const UnfinishedRecord& unfinished, NextPiece next);
  // The same for a piece of `size` bytes at `bytes`, read in place: its
  // fields are never copied, and stay valid while the bytes do. The bytes
  // must stay unchanged until the next restart, with kScanWidth bytes after
  // them that the reader may write (it puts them back).
  void restart(char* bytes, std::size_t size, std::uint64_t linesBefore,
               const UnfinishedRecord& unfinished, NextPiece next);

  // The fields of a record that a piece ended inside, as unfinished() tells
  // them: valid until next() or restart() is called, or longer for the
  // piece's own fields when it is read in place.
  struct UnfinishedFields {
    int fieldCount = 0;
    std::array<std::string_view, kMaxRecordFields - 1> fields;
    std::array<std::uint64_t, kMaxRecordFields - 1> lines{};
  };
  // After next() has returned false with End: the fields of the record the
  // piece ended inside (none if it ended between records).
  UnfinishedFields unfinished();
  // The same, copied into `record`, which may be the one the piece was
  // restarted with.
  void takeUnfinished(UnfinishedRecord& record);
  // The lines before the piece plus the line feeds read so far; once next()
  // has returned false with End, the lines up to the end of the piece.
  std::uint64_t lines() const { return linesBeforeBlock_ + block_.lineFeeds; }

  // The line (from 1) of the field by which the record that next() returned
  // last is reported: its first field for CutShort, its altitude for
  // BadAltitude. Counts the line feeds from the line asked before in the
  // same block, so asking for every record's line costs one pass over the
  // block however many there are.
  std::uint64_t faultLine() { return fieldLine(faultField_, faultIndex_); }

  // Ok while records are being read; End, ReadError or FieldTooLong once
  // next() has returned false.
  Status status() const { return status_; }
  // The line on which the failure was found; meaningful with FieldTooLong.
  std::uint64_t errorLine() const { return errorLine_; }

  // The line of the latitude of `point`, the Point that next() returned
  // last, for a warning; counted as faultLine() counts.
  std::uint64_t latitudeLine(const LogRecord& point) { return fieldLine(point.latitude, 2); }
  // The same for the first label of the record that next() returned last,
  // a PathStart or a Point.
  std::uint64_t labelLine(const LogRecord& record) { return fieldLine(record.label1, 0); }

 private:
  using Fields = std::array<std::string_view, kMaxRecordFields>;

  bool nextInBlock(LogRecord& record);
  void fillRecord(LogRecord& record, const Fields& fields, bool pathStart,
                  std::string_view altitude);
  bool readField(int index);
  bool readFieldsUpTo(int count);
  void begin(std::uint64_t linesBefore, const UnfinishedRecord& unfinished, NextPiece next);
  bool gatherField(int index, std::size_t start);
  bool refill();
  void keepField(int index);
  std::string_view fieldAt(std::size_t start, std::size_t end) const {
    return std::string_view(block_.bytes + start, end - start);
  }
  std::uint64_t lineAt(const char* position);
  // The line of field `index` of the current record.
  std::uint64_t fieldLine(std::string_view field, int index);

  BlockReader blocks_;
  ScannedBlock block_;
  std::size_t nextBound_ = 0;  // the pair of the next field to read
  std::uint64_t linesBeforeBlock_ = 0;
  // A place in the block whose line is known, from which lineAt counts.
  const char* lineMark_ = nullptr;
  std::uint64_t linesAtMark_ = 1;

  int fieldsRead_ = 0;  // fields of the current record read so far
  Fields fields_;
  // Storage for fields that cannot stay in the block, and their lines;
  // capacity is reused from record to record.
  std::array<std::string, kMaxRecordFields> keptFields_;
  std::array<std::uint64_t, kMaxRecordFields> keptLines_{};

  // Fields at the start of the next record that an earlier piece read.
  int carriedFields_ = 0;
  bool morePieces_ = false;
  bool endedInsideRecord_ = false;

  // The field the last faulty record is reported by, and its index.
  std::string_view faultField_;
  int faultIndex_ = 0;

  Status status_ = Status::Ok;
  std::uint64_t errorLine_ = 0;
};

}  // namespace orvatrace

#endif  // ORVATRACE_GPSLOG_TRACK_LOG_READER_H_
