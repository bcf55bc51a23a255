#include "zip/zip_archive_writer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include "deflated_text.h"
#include "failing_streams.h"
#include "zip/piece_deflater.h"

namespace orvatrace {
namespace {

// Little-endian fields of an archive, read at their offsets.
class Fields {
 public:
  explicit Fields(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t at(std::size_t offset, int size) const {
    EXPECT_LE(offset + size, bytes_.size());
    if (offset + size > bytes_.size()) return 0;
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
      value = value << 8 | static_cast<unsigned char>(bytes_[offset + i]);
    }
    return value;
  }
  std::uint16_t u16(std::size_t offset) const { return static_cast<std::uint16_t>(at(offset, 2)); }
  std::uint32_t u32(std::size_t offset) const { return static_cast<std::uint32_t>(at(offset, 4)); }
  std::uint64_t u64(std::size_t offset) const { return at(offset, 8); }
  std::string_view text(std::size_t offset, std::size_t size) const {
    return bytes_.substr(offset, size);
  }

 private:
  std::string_view bytes_;
};

// Writes an archive of `text`, deflated in pieces of `pieceSize` bytes.
bool writeArchive(std::ostream& out, std::string_view text, std::size_t pieceSize,
                  ZipArchiveWriter::Zip64 zip64) {
  ZipArchiveWriter archive(out, "doc.kml", zip64);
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

class ZipArchiveWriterRecords : public testing::TestWithParam<ZipArchiveWriter::Zip64> {};

// Every record of the archive, read as a reader reads it: from the end
// record back to the central directory, and from there to the entry.
TEST_P(ZipArchiveWriterRecords, HoldTheEntryAndItsText) {
  const bool zip64 = GetParam() == ZipArchiveWriter::Zip64::Always;
  const std::string text = kmlLikeText(300000, 11);
  std::ostringstream out;
  ASSERT_TRUE(writeArchive(out, text, 70000, GetParam()));
  const std::string archive = out.str();
  const Fields f(archive);

  // The local header: deflated, the CRC-32 and sizes after the data.
  const std::string localHeader(
      "PK\3\4\x14\0\x08\0\x08\0\0\0\x21\0\0\0\0\0\0\0\0\0\0\0\0\0\x07\0\0\0doc.kml", 37);
  EXPECT_EQ(f.text(0, 37), localHeader);

  const std::size_t end = archive.size() - 22;
  ASSERT_EQ(f.u32(end), 0x06054b50u);
  EXPECT_EQ(f.u16(end + 20), 0u);  // no comment
  std::uint64_t directorySize = f.u32(end + 12);
  std::uint64_t directoryOffset = f.u32(end + 16);
  if (zip64) {
    EXPECT_EQ(f.u16(end + 8), 0xffffu);
    EXPECT_EQ(f.u16(end + 10), 0xffffu);
    EXPECT_EQ(directorySize, kInZip64);
    EXPECT_EQ(directoryOffset, kInZip64);
    const std::size_t locator = end - 20;
    ASSERT_EQ(f.u32(locator), 0x07064b50u);
    EXPECT_EQ(f.u32(locator + 4), 0u);
    EXPECT_EQ(f.u32(locator + 16), 1u);
    const std::size_t zip64End = f.u64(locator + 8);
    EXPECT_EQ(zip64End, locator - 56);
    ASSERT_EQ(f.u32(zip64End), 0x06064b50u);
    EXPECT_EQ(f.u64(zip64End + 4), 44u);
    EXPECT_EQ(f.u16(zip64End + 12), 0x0300 + 45);
    EXPECT_EQ(f.u16(zip64End + 14), 45u);
    EXPECT_EQ(f.u64(zip64End + 16), 0u);  // disks
    EXPECT_EQ(f.u64(zip64End + 24), 1u);  // entries
    EXPECT_EQ(f.u64(zip64End + 32), 1u);
    directorySize = f.u64(zip64End + 40);
    directoryOffset = f.u64(zip64End + 48);
    EXPECT_EQ(directoryOffset + directorySize, zip64End);
  } else {
    EXPECT_EQ(f.u16(end + 8), 1u);
    EXPECT_EQ(f.u16(end + 10), 1u);
    EXPECT_EQ(directoryOffset + directorySize, end);
  }

  const std::size_t central = directoryOffset;
  ASSERT_EQ(f.u32(central), 0x02014b50u);
  const std::uint16_t version = zip64 ? 45 : 20;
  EXPECT_EQ(f.u16(central + 4), 0x0300 + version);
  EXPECT_EQ(f.u16(central + 6), version);
  EXPECT_EQ(f.u16(central + 8), 0x0008u);
  EXPECT_EQ(f.u16(central + 10), 8u);
  EXPECT_EQ(f.u16(central + 12), 0u);     // 00:00
  EXPECT_EQ(f.u16(central + 14), 0x21u);  // 1980-01-01
  EXPECT_EQ(f.u32(central + 16), crcOf(text));
  const std::uint16_t nameSize = f.u16(central + 28);
  const std::uint16_t extraSize = f.u16(central + 30);
  EXPECT_EQ(f.u16(central + 32), 0u);
  EXPECT_EQ(f.u32(central + 38), 0100644u << 16);
  EXPECT_EQ(f.u32(central + 42), 0u);  // the local header's offset
  EXPECT_EQ(f.text(central + 46, nameSize), "doc.kml");
  EXPECT_EQ(directorySize, 46u + nameSize + extraSize);
  std::uint64_t compressedSize = f.u32(central + 20);
  std::uint64_t textSize = f.u32(central + 24);
  if (zip64) {
    EXPECT_EQ(compressedSize, kInZip64);
    EXPECT_EQ(textSize, kInZip64);
    ASSERT_EQ(extraSize, 20u);
    const std::size_t extra = central + 46 + nameSize;
    EXPECT_EQ(f.u16(extra), 0x0001u);
    EXPECT_EQ(f.u16(extra + 2), 16u);
    textSize = f.u64(extra + 4);
    compressedSize = f.u64(extra + 12);
  } else {
    EXPECT_EQ(extraSize, 0u);
  }
  EXPECT_EQ(textSize, text.size());

  const std::size_t data = 37;
  const std::optional<std::string> inflated = inflateRaw(f.text(data, compressedSize));
  ASSERT_TRUE(inflated.has_value());
  EXPECT_TRUE(*inflated == text);

  const std::size_t descriptor = data + compressedSize;
  EXPECT_EQ(f.u32(descriptor), 0x08074b50u);
  EXPECT_EQ(f.u32(descriptor + 4), crcOf(text));
  const int sizeWidth = zip64 ? 8 : 4;
  EXPECT_EQ(f.at(descriptor + 8, sizeWidth), compressedSize);
  EXPECT_EQ(f.at(descriptor + 8 + sizeWidth, sizeWidth), text.size());
  EXPECT_EQ(descriptor + 8 + 2 * sizeWidth, directoryOffset);
}

INSTANTIATE_TEST_SUITE_P(Zip64, ZipArchiveWriterRecords,
                         testing::Values(ZipArchiveWriter::Zip64::AsNeeded,
                                         ZipArchiveWriter::Zip64::Always),
                         [](const testing::TestParamInfo<ZipArchiveWriter::Zip64>& info) {
                           return info.param == ZipArchiveWriter::Zip64::Always ? "Always"
                                                                                : "AsNeeded";
                         });

// A write that fails anywhere in the archive fails it, and the failure is
// not taken for an archive written.
TEST(ZipArchiveWriter, FailedWriteAnywhereFailsTheArchive) {
  const std::string text = kmlLikeText(100000, 13);
  std::ostringstream whole;
  ASSERT_TRUE(writeArchive(whole, text, 30000, ZipArchiveWriter::Zip64::AsNeeded));
  const std::size_t size = whole.str().size();
  for (std::size_t room :
       {std::size_t{0}, std::size_t{20}, std::size_t{5000}, size / 2, size - 30, size - 1}) {
    FullDisk disk(room);
    std::ostream out(&disk);
    EXPECT_FALSE(writeArchive(out, text, 30000, ZipArchiveWriter::Zip64::AsNeeded))
        << "room " << room;
  }
}

}  // namespace
}  // namespace orvatrace
