#include "zip/zip_archive_writer.h"

#include <zlib.h>

#include <cstddef>

namespace orvatrace {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kDataDescriptorSignature = 0x08074b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;

// The versions of the format a reader needs: 2.0 for deflate, 4.5 for ZIP64.
constexpr std::uint16_t kVersionDeflate = 20;
constexpr std::uint16_t kVersionZip64 = 45;
// Made on a Unix system, so that the entry's mode below means what it says.
constexpr std::uint16_t kMadeOnUnix = 3 << 8;
// A regular file that its owner may write and everyone read.
constexpr std::uint32_t kFileMode = 0100644;
// Bit 3: the CRC-32 and the sizes follow the data, in the data descriptor.
constexpr std::uint16_t kSizesAfterData = 1 << 3;
constexpr std::uint16_t kDeflated = 8;
// 1980-01-01 00:00 in MS-DOS form: the time, then the date.
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// A field whose value is in a ZIP64 record instead.
constexpr std::uint32_t kInZip64 = 0xffffffff;
constexpr std::uint16_t kEntriesInZip64 = 0xffff;

// The ZIP64 extra field with the two sizes: its header, then 8 bytes each.
constexpr std::uint16_t kZip64SizesSize = 16;
constexpr std::uint16_t kZip64ExtraSize = 4 + kZip64SizesSize;
constexpr std::size_t kZip64EndSize = 56;

// Little-endian fields gathered into one record before it is written.
class Record {
 public:
  Record& u16(std::uint16_t value) { return bytes(value, 2); }
  Record& u32(std::uint32_t value) { return bytes(value, 4); }
  Record& u64(std::uint64_t value) { return bytes(value, 8); }
  Record& text(std::string_view value) {
    bytes_.append(value);
    return *this;
  }
  void writeTo(std::ostream& out) const {
    out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
  }
  std::size_t size() const { return bytes_.size(); }

  // The entry's flags, method and time, which its local header and its
  // central directory header both give.
  Record& entryKind() { return u16(kSizesAfterData).u16(kDeflated).u16(kDosTime).u16(kDosDate); }

 private:
  Record& bytes(std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<char>(value >> (8 * i) & 0xff));
    return *this;
  }
  std::string bytes_;
};

}  // namespace

ZipArchiveWriter::ZipArchiveWriter(std::ostream& out, std::string_view name, EntrySize size,
                                   Zip64 zip64)
    : out_(out),
      name_(name),
      size_(size),
      zip64_(zip64),
      crc_(static_cast<std::uint32_t>(crc32(0, Z_NULL, 0))) {
  // A reader of the stream takes the descriptor's sizes for 8 bytes when
  // the local header has a ZIP64 extra field, and for 4 when it has none:
  // an entry that may pass 4 GiB has one, whose sizes are zero, as the
  // header's own are.
  const bool small = size_ == EntrySize::Small;
  Record header;
  header.u32(kLocalHeaderSignature)
      .u16(small ? kVersionDeflate : kVersionZip64)
      .entryKind()
      .u32(0)  // CRC-32, compressed and uncompressed size: in the descriptor
      .u32(0)
      .u32(0)
      .u16(static_cast<std::uint16_t>(name_.size()))
      .u16(small ? 0 : kZip64ExtraSize)
      .text(name_);
  if (!small) header.u16(kZip64ExtraId).u16(kZip64SizesSize).u64(0).u64(0);
  header.writeTo(out_);
  headerSize_ = header.size();
}

bool ZipArchiveWriter::take(std::string_view bytes) {
  if (size_ == EntrySize::Small && bytes.size() >= kSmallLimit - compressedSize_) {
    failOversized();
    return false;
  }
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  compressedSize_ += bytes.size();
  return out_.good();
}

void ZipArchiveWriter::failOversized() {
  oversized_ = true;
  out_.setstate(std::ios::badbit);
}

bool ZipArchiveWriter::appendPiece(const PieceDeflater& deflater) {
  take(deflater.compressed());
  return countPiece(deflater.crc(), deflater.textSize());
}

bool ZipArchiveWriter::countPiece(std::uint32_t crc, std::uint64_t textSize) {
  // crc32_combine's length is a z_off_t, 32 bits on some systems; no
  // piece's text comes near 2 GiB.
  crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, crc, static_cast<z_off_t>(textSize)));
  textSize_ += textSize;
  if (size_ == EntrySize::Small && textSize_ >= kSmallLimit) failOversized();
  return out_.good();
}

bool ZipArchiveWriter::finish() {
  const bool small = size_ == EntrySize::Small;
  // The descriptor: its signature, the CRC-32 and the two sizes, of 4 bytes
  // each for a Small entry, else 8.
  Record descriptor;
  descriptor.u32(kDataDescriptorSignature).u32(crc_);
  if (small) {
    descriptor.u32(static_cast<std::uint32_t>(compressedSize_))
        .u32(static_cast<std::uint32_t>(textSize_));
  } else {
    descriptor.u64(compressedSize_).u64(textSize_);
  }
  const std::uint64_t descriptorOffset = headerSize_ + compressedSize_;
  const std::uint64_t directoryOffset = descriptorOffset + descriptor.size();
  // The central directory gives the sizes in a ZIP64 extra field only when
  // they do not fit in 32 bits; the ZIP64 end records come then, or when
  // the central directory's offset does not fit.
  const bool always = zip64_ == Zip64::Always;
  const bool sizesInZip64 = always || textSize_ >= kInZip64 || compressedSize_ >= kInZip64;
  const bool endInZip64 = sizesInZip64 || directoryOffset >= kInZip64;
  const std::uint16_t version = small && !endInZip64 ? kVersionDeflate : kVersionZip64;
  descriptor.writeTo(out_);

  Record central;
  central.u32(kCentralHeaderSignature)
      .u16(kMadeOnUnix | version)
      .u16(version)
      .entryKind()
      .u32(crc_)
      .u32(sizesInZip64 ? kInZip64 : static_cast<std::uint32_t>(compressedSize_))
      .u32(sizesInZip64 ? kInZip64 : static_cast<std::uint32_t>(textSize_))
      .u16(static_cast<std::uint16_t>(name_.size()))
      .u16(sizesInZip64 ? kZip64ExtraSize : 0)
      .u16(0)  // no comment
      .u16(0)  // on the first disk
      .u16(0)  // internal attributes
      .u32(kFileMode << 16)
      .u32(0)  // the local header's offset
      .text(name_);
  if (sizesInZip64) {
    central.u16(kZip64ExtraId).u16(kZip64SizesSize).u64(textSize_).u64(compressedSize_);
  }
  central.writeTo(out_);
  const std::uint64_t directorySize = central.size();

  if (endInZip64) {
    const std::uint64_t zip64EndOffset = directoryOffset + directorySize;
    Record()
        .u32(kZip64EndSignature)
        .u64(kZip64EndSize - 12)  // the record's size after this field
        .u16(kMadeOnUnix | kVersionZip64)
        .u16(kVersionZip64)
        .u32(0)  // this disk, and the central directory's
        .u32(0)
        .u64(1)  // entries on this disk, and in all
        .u64(1)
        .u64(directorySize)
        .u64(directoryOffset)
        .u32(kZip64LocatorSignature)
        .u32(0)  // the disk of the ZIP64 end record
        .u64(zip64EndOffset)
        .u32(1)  // disks in all
        .writeTo(out_);
  }
  Record()
      .u32(kEndSignature)
      .u16(0)  // this disk, and the central directory's
      .u16(0)
      .u16(endInZip64 ? kEntriesInZip64 : 1)
      .u16(endInZip64 ? kEntriesInZip64 : 1)
      .u32(endInZip64 ? kInZip64 : static_cast<std::uint32_t>(directorySize))
      .u32(endInZip64 ? kInZip64 : static_cast<std::uint32_t>(directoryOffset))
      .u16(0)  // no comment
      .writeTo(out_);
  out_.flush();
  return out_.good();
}

}  // namespace orvatrace
