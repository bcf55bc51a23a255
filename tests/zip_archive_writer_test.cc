#include "zip/zip_archive_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

#include "deflated_text.h"
#include "failing_streams.h"
#include "zip/piece_deflater.h"

namespace orvatrace {
namespace {

// Little-endian fields of an archive, read at their offsets; `bytes` are
// those of the archive from `base` on.
class Fields {
 public:
  explicit Fields(std::string_view bytes, std::uint64_t base = 0) : bytes_(bytes), base_(base) {}
  std::uint64_t at(std::uint64_t offset, int size) const {
    EXPECT_GE(offset, base_);
    EXPECT_LE(offset + size, base_ + bytes_.size());
    if (offset < base_ || offset + size > base_ + bytes_.size()) return 0;
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
      value = value << 8 | static_cast<unsigned char>(bytes_[offset - base_ + i]);
    }
    return value;
  }
  std::uint16_t u16(std::uint64_t offset) const {
    return static_cast<std::uint16_t>(at(offset, 2));
  }
  std::uint32_t u32(std::uint64_t offset) const {
    return static_cast<std::uint32_t>(at(offset, 4));
  }
  std::uint64_t u64(std::uint64_t offset) const { return at(offset, 8); }
  std::string_view text(std::uint64_t offset, std::size_t size) const {
    return offset < base_ ? std::string_view() : bytes_.substr(offset - base_, size);
  }

 private:
  std::string_view bytes_;
  std::uint64_t base_;
};

using EntrySize = ZipArchiveWriter::EntrySize;
using Zip64 = ZipArchiveWriter::Zip64;

// Writes an archive of `text`, deflated in pieces of `pieceSize` bytes.
bool writeArchive(std::ostream& out, std::string_view text, std::size_t pieceSize, EntrySize size,
                  Zip64 zip64) {
  ZipArchiveWriter archive(out, "doc.kml", size, zip64);
  PieceDeflater deflater(5, 4096);
  std::ostream pieceText(&deflater);
  std::size_t at = 0;
  do {
    deflater.beginPiece(archive);
    const std::string_view piece = text.substr(at, pieceSize);
    pieceText.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    at += piece.size();
    const bool last = at == text.size();
    if (!deflater.endPiece(last ? PieceDeflater::End::Final : PieceDeflater::End::Flush)) {
      return false;
    }
    archive.appendPiece(deflater);
  } while (at < text.size());
  return archive.finish();
}

constexpr std::uint32_t kInZip64 = 0xffffffff;

// The local header, the same whatever the sizes turn out to be: deflated,
// the CRC-32 and sizes after the data; for an entry of any size ZIP64
// (version 4.5, and an extra field of the two sizes, zero as the header's
// own), for a small one as every reader reads it (version 2.0, no extra
// field).
std::string_view localHeader(EntrySize size) {
  static constexpr std::string_view kZip64(
      "PK\3\4\x2d\0\x08\0\x08\0\0\0\x21\0\0\0\0\0\0\0\0\0\0\0\0\0\x07\0\x14\0doc.kml"
      "\1\0\x10\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0",
      57);
  static constexpr std::string_view kSmall(
      "PK\3\4\x14\0\x08\0\x08\0\0\0\x21\0\0\0\0\0\0\0\0\0\0\0\0\0\x07\0\0\0doc.kml", 37);
  return size == EntrySize::Small ? kSmall : kZip64;
}

// What a reader finds from the end of an archive of `archiveSize` bytes
// back to its entry's central directory header: every field checked on the
// way, the ZIP64 ones wherever `zip64End` and `sizesInZip64` say they are,
// the version needed `version`, and those that depend on the entry
// returned.
struct CentralEntry {
  std::uint64_t directoryOffset = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t textSize = 0;
};
CentralEntry readCentralDirectory(const Fields& f, std::uint64_t archiveSize, bool zip64End,
                                  bool sizesInZip64, std::uint16_t version) {
  const std::uint64_t end = archiveSize - 22;
  EXPECT_EQ(f.u32(end), 0x06054b50u);
  EXPECT_EQ(f.u16(end + 20), 0u);  // no comment
  std::uint64_t directorySize = f.u32(end + 12);
  std::uint64_t directoryOffset = f.u32(end + 16);
  if (zip64End) {
    EXPECT_EQ(f.u16(end + 8), 0xffffu);
    EXPECT_EQ(f.u16(end + 10), 0xffffu);
    EXPECT_EQ(directorySize, kInZip64);
    EXPECT_EQ(directoryOffset, kInZip64);
    const std::uint64_t locator = end - 20;
    EXPECT_EQ(f.u32(locator), 0x07064b50u);
    EXPECT_EQ(f.u32(locator + 4), 0u);
    EXPECT_EQ(f.u32(locator + 16), 1u);
    const std::uint64_t zip64EndOffset = f.u64(locator + 8);
    EXPECT_EQ(zip64EndOffset, locator - 56);
    EXPECT_EQ(f.u32(zip64EndOffset), 0x06064b50u);
    EXPECT_EQ(f.u64(zip64EndOffset + 4), 44u);
    EXPECT_EQ(f.u16(zip64EndOffset + 12), 0x0300 + 45);
    EXPECT_EQ(f.u16(zip64EndOffset + 14), 45u);
    EXPECT_EQ(f.u64(zip64EndOffset + 16), 0u);  // disks
    EXPECT_EQ(f.u64(zip64EndOffset + 24), 1u);  // entries
    EXPECT_EQ(f.u64(zip64EndOffset + 32), 1u);
    directorySize = f.u64(zip64EndOffset + 40);
    directoryOffset = f.u64(zip64EndOffset + 48);
    EXPECT_EQ(directoryOffset + directorySize, zip64EndOffset);
  } else {
    EXPECT_EQ(f.u16(end + 8), 1u);
    EXPECT_EQ(f.u16(end + 10), 1u);
    EXPECT_EQ(directoryOffset + directorySize, end);
  }

  const std::uint64_t central = directoryOffset;
  EXPECT_EQ(f.u32(central), 0x02014b50u);
  EXPECT_EQ(f.u16(central + 4), 0x0300 + version);
  EXPECT_EQ(f.u16(central + 6), version);
  EXPECT_EQ(f.u16(central + 8), 0x0008u);
  EXPECT_EQ(f.u16(central + 10), 8u);
  EXPECT_EQ(f.u16(central + 12), 0u);     // 00:00
  EXPECT_EQ(f.u16(central + 14), 0x21u);  // 1980-01-01
  const std::uint16_t nameSize = f.u16(central + 28);
  const std::uint16_t extraSize = f.u16(central + 30);
  EXPECT_EQ(f.u16(central + 32), 0u);
  EXPECT_EQ(f.u32(central + 38), 0100644u << 16);
  EXPECT_EQ(f.u32(central + 42), 0u);  // the local header's offset
  EXPECT_EQ(f.text(central + 46, nameSize), "doc.kml");
  EXPECT_EQ(directorySize, 46u + nameSize + extraSize);
  CentralEntry entry{directoryOffset, f.u32(central + 16), f.u32(central + 20),
                     f.u32(central + 24)};
  if (sizesInZip64) {
    EXPECT_EQ(entry.compressedSize, kInZip64);
    EXPECT_EQ(entry.textSize, kInZip64);
    EXPECT_EQ(extraSize, 20u);
    const std::uint64_t extra = central + 46 + nameSize;
    EXPECT_EQ(f.u16(extra), 0x0001u);
    EXPECT_EQ(f.u16(extra + 2), 16u);
    entry.textSize = f.u64(extra + 4);
    entry.compressedSize = f.u64(extra + 12);
  } else {
    EXPECT_EQ(extraSize, 0u);
  }
  return entry;
}

// The data descriptor at `offset`, which ends where the central directory
// begins: the entry's CRC-32, and its sizes in 4 bytes each for a small
// entry, else 8.
void expectDescriptor(const Fields& f, std::uint64_t offset, const CentralEntry& entry,
                      EntrySize size) {
  const int width = size == EntrySize::Small ? 4 : 8;
  EXPECT_EQ(f.u32(offset), 0x08074b50u);
  EXPECT_EQ(f.u32(offset + 4), entry.crc);
  EXPECT_EQ(f.at(offset + 8, width), entry.compressedSize);
  EXPECT_EQ(f.at(offset + 8 + width, width), entry.textSize);
  EXPECT_EQ(offset + 8 + 2 * width, entry.directoryOffset);
}

struct RecordsCase {
  const char* name;
  EntrySize size;
  Zip64 zip64;
  std::uint16_t version;  // needed, in the central directory
};

// Named by its name in test names and failures, not by its bytes.
void PrintTo(const RecordsCase& c, std::ostream* out) { *out << c.name; }

class ZipArchiveWriterRecords : public testing::TestWithParam<RecordsCase> {};

// Every record of the archive, read as a reader reads it: from the end
// record back to the central directory, and from there to the entry; and
// from the front, as a reader of a stream reads it, the local header, the
// data and the descriptor, as wide as the header says.
TEST_P(ZipArchiveWriterRecords, HoldTheEntryAndItsText) {
  const RecordsCase& c = GetParam();
  const bool zip64 = c.zip64 == Zip64::Always;
  const std::string text = kmlLikeText(300000, 11);
  std::ostringstream out;
  ASSERT_TRUE(writeArchive(out, text, 70000, c.size, c.zip64));
  const std::string archive = out.str();
  const Fields f(archive);

  const std::string_view header = localHeader(c.size);
  EXPECT_EQ(f.text(0, header.size()), header);
  const CentralEntry entry = readCentralDirectory(f, archive.size(), zip64, zip64, c.version);
  EXPECT_EQ(entry.crc, crcOf(text));
  EXPECT_EQ(entry.textSize, text.size());

  const std::size_t data = header.size();
  const std::optional<std::string> inflated = inflateRaw(f.text(data, entry.compressedSize));
  ASSERT_TRUE(inflated.has_value());
  EXPECT_TRUE(*inflated == text);
  expectDescriptor(f, data + entry.compressedSize, entry, c.size);
  EXPECT_TRUE(entryText(archive).whole);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ZipArchiveWriterRecords,
    testing::Values(RecordsCase{"Small", EntrySize::Small, Zip64::AsNeeded, 20},
                    RecordsCase{"SmallZip64Always", EntrySize::Small, Zip64::Always, 45},
                    RecordsCase{"Any", EntrySize::Any, Zip64::AsNeeded, 45},
                    RecordsCase{"AnyZip64Always", EntrySize::Any, Zip64::Always, 45}),
    [](const testing::TestParamInfo<RecordsCase>& info) { return info.param.name; });

// Keeps the first and the last bytes written to it, and counts the rest,
// so that an archive of more than 4 GiB takes no room.
class HeadAndTail : public std::streambuf {
 public:
  static constexpr std::size_t kKept = 4096;
  std::string head;
  std::string tail;
  std::uint64_t size = 0;

 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    const std::string_view written(bytes, static_cast<std::size_t>(count));
    head.append(written.substr(0, kKept - std::min(kKept, head.size())));
    tail.append(written.substr(written.size() - std::min(kKept, written.size())));
    if (tail.size() > kKept) tail.erase(0, tail.size() - kKept);
    size += written.size();
    return count;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
  }
};

// Gives `archive` `compressedSize` bytes that are no deflate stream but
// make the sizes and offsets, in blocks of 1 MiB, then pieces of
// `textSize` bytes of text in all. Returns the CRC-32 of that text, or
// nothing once the archive refuses a block or a piece; `taken` counts the
// compressed bytes it took.
std::optional<std::uint32_t> feed(ZipArchiveWriter& archive, std::uint64_t compressedSize,
                                  std::uint64_t textSize, std::uint64_t& taken) {
  const std::string block(std::size_t{1} << 20, '\0');
  taken = 0;
  while (taken < compressedSize) {
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(compressedSize - taken, block.size()));
    if (!archive.take(std::string_view(block).substr(0, size))) return std::nullopt;
    taken += size;
  }
  // Pieces of at most 1 GiB of text, as crc32_combine takes the length of
  // one in a 32-bit number on some systems.
  const std::uint32_t pieceCrc = crcOf("piece");
  std::uint32_t crc = crcOf("");
  for (std::uint64_t left = textSize; left > 0;) {
    const std::uint64_t size = std::min<std::uint64_t>(left, std::uint64_t{1} << 30);
    if (!archive.countPiece(pieceCrc, size)) return std::nullopt;
    crc = static_cast<std::uint32_t>(crc32_combine(crc, pieceCrc, static_cast<z_off_t>(size)));
    left -= size;
  }
  return crc;
}

// An archive of the entry doc.kml, promised `size`, kept by a HeadAndTail
// and given `compressedSize` and `textSize` by feed().
struct FedArchive {
  FedArchive(EntrySize size, std::uint64_t compressedSize, std::uint64_t textSize)
      : archive(out, "doc.kml", size), crc(feed(archive, compressedSize, textSize, taken)) {}
  HeadAndTail written;
  std::ostream out{&written};
  ZipArchiveWriter archive;
  std::uint64_t taken = 0;
  std::optional<std::uint32_t> crc;
};

struct LargeCase {
  const char* name;
  EntrySize size;
  std::uint64_t compressedSize;
  std::uint64_t textSize;
  bool sizesInZip64;      // the central directory's extra field
  bool zip64End;          // the ZIP64 end records
  std::uint16_t version;  // needed, in the central directory
};

// Named by its name in test names and failures, not by its bytes.
void PrintTo(const LargeCase& c, std::ostream* out) { *out << c.name; }

class ZipArchiveWriterLarge : public testing::TestWithParam<LargeCase> {};

// Entries and archives about 4 GiB: the central directory uses ZIP64 for
// exactly the values that do not fit in 32 bits (0xffffffff among them,
// which means "in ZIP64"), and the local header and the descriptor are
// those of the entry's promised size whatever its sizes are.
TEST_P(ZipArchiveWriterLarge, UseZip64ForTheValuesThatNeedIt) {
  const LargeCase& c = GetParam();
  FedArchive fed(c.size, c.compressedSize, c.textSize);
  ASSERT_TRUE(fed.crc.has_value());
  ASSERT_TRUE(fed.archive.finish());
  EXPECT_FALSE(fed.archive.oversized());

  const HeadAndTail& written = fed.written;
  const std::string_view header = localHeader(c.size);
  EXPECT_EQ(written.head.substr(0, header.size()), header);
  const Fields f(written.tail, written.size - written.tail.size());
  const CentralEntry entry =
      readCentralDirectory(f, written.size, c.zip64End, c.sizesInZip64, c.version);
  EXPECT_EQ(entry.crc, *fed.crc);
  EXPECT_EQ(entry.compressedSize, c.compressedSize);
  EXPECT_EQ(entry.textSize, c.textSize);
  expectDescriptor(f, header.size() + c.compressedSize, entry, c.size);
}

// The data of an entry of any size begins 57 bytes in and its descriptor
// takes 24, so the central directory's offset is 81 past the compressed
// size; a small entry's, 37 and 16, so 53 past it.
constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
INSTANTIATE_TEST_SUITE_P(
    Sizes, ZipArchiveWriterLarge,
    testing::Values(
        LargeCase{"TextPast4GiB", EntrySize::Any, 1 << 20, 5 * (k4GiB / 4), true, true, 45},
        LargeCase{"TextOf0xffffffff", EntrySize::Any, 1 << 20, k4GiB - 1, true, true, 45},
        LargeCase{"TextJustBelow", EntrySize::Any, 1 << 20, k4GiB - 2, false, false, 45},
        LargeCase{"CompressedPast4GiB", EntrySize::Any, k4GiB + 5, 2 * k4GiB, true, true, 45},
        LargeCase{"CompressedOf0xffffffff", EntrySize::Any, k4GiB - 1, 2 * k4GiB, true, true, 45},
        LargeCase{"OnlyTheDirectoryOffsetPast", EntrySize::Any, k4GiB - 2, k4GiB - 2, false, true,
                  45},
        LargeCase{"DirectoryOffsetOf0xffffffff", EntrySize::Any, k4GiB - 82, k4GiB - 82, false,
                  true, 45},
        LargeCase{"DirectoryOffsetJustBelow", EntrySize::Any, k4GiB - 83, k4GiB - 83, false, false,
                  45},
        LargeCase{"SmallTextJustBelow", EntrySize::Small, 1 << 20, k4GiB - 2, false, false, 20},
        LargeCase{"SmallWithOnlyTheDirectoryOffsetPast", EntrySize::Small, k4GiB - 2, k4GiB - 2,
                  false, true, 45},
        LargeCase{"SmallWithTheDirectoryOffsetOf0xffffffff", EntrySize::Small, k4GiB - 54,
                  k4GiB - 54, false, true, 45},
        LargeCase{"SmallWithTheDirectoryOffsetJustBelow", EntrySize::Small, k4GiB - 55, k4GiB - 55,
                  false, false, 20}),
    [](const testing::TestParamInfo<LargeCase>& info) { return info.param.name; });

struct OversizedCase {
  const char* name;
  std::uint64_t compressedSize;
  std::uint64_t textSize;
  std::uint64_t compressedTaken;  // before the block or piece that reaches the limit
};

// Named by its name in test names and failures, not by its bytes.
void PrintTo(const OversizedCase& c, std::ostream* out) { *out << c.name; }

class ZipArchiveWriterOversized : public testing::TestWithParam<OversizedCase> {};

// A small entry whose text or compressed bytes reach 0xffffffff, which its
// descriptor cannot hold, fails the archive there: the block that would
// reach the limit is refused and nothing is written after the data taken
// before it, neither descriptor nor central directory.
TEST_P(ZipArchiveWriterOversized, FailsTheArchive) {
  const OversizedCase& c = GetParam();
  FedArchive fed(EntrySize::Small, c.compressedSize, c.textSize);
  EXPECT_FALSE(fed.crc.has_value());
  EXPECT_EQ(fed.taken, c.compressedTaken);
  EXPECT_TRUE(fed.archive.oversized());
  EXPECT_TRUE(fed.out.bad());
  EXPECT_FALSE(fed.archive.finish());
  EXPECT_FALSE(fed.archive.take("more"));
  EXPECT_EQ(fed.written.size, localHeader(EntrySize::Small).size() + c.compressedTaken);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ZipArchiveWriterOversized,
    testing::Values(OversizedCase{"TextOf0xffffffff", 1 << 20, k4GiB - 1, 1 << 20},
                    OversizedCase{"TextPast4GiB", 1 << 20, 2 * k4GiB, 1 << 20},
                    OversizedCase{"CompressedOf0xffffffff", k4GiB - 1, 0, k4GiB - (1 << 20)}),
    [](const testing::TestParamInfo<OversizedCase>& info) { return info.param.name; });

// A write that fails anywhere in the archive fails it, and the failure is
// not taken for an archive written.
TEST(ZipArchiveWriter, FailedWriteAnywhereFailsTheArchive) {
  const std::string text = kmlLikeText(100000, 13);
  std::ostringstream whole;
  ASSERT_TRUE(writeArchive(whole, text, 30000, EntrySize::Any, Zip64::AsNeeded));
  const std::size_t size = whole.str().size();
  for (std::size_t room :
       {std::size_t{0}, std::size_t{20}, std::size_t{5000}, size / 2, size - 30, size - 1}) {
    FullDisk disk(room);
    std::ostream out(&disk);
    EXPECT_FALSE(writeArchive(out, text, 30000, EntrySize::Any, Zip64::AsNeeded))
        << "room " << room;
  }
}

}  // namespace
}  // namespace orvatrace
