#ifndef ORVATRACE_TESTS_DEFLATED_TEXT_H_
#define ORVATRACE_TESTS_DEFLATED_TEXT_H_

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace orvatrace {

// A raw deflate stream at the start of some bytes, inflated as far as they
// go: its text, whether it ended, and how many of the bytes it took.
struct InflatedStream {
  std::string text;
  bool ended = false;
  std::size_t size = 0;
};

inline InflatedStream inflateStream(std::string_view compressed) {
  InflatedStream stream;
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return stream;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  char buffer[1 << 14];
  int status;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    stream.text.append(buffer, sizeof buffer - z.avail_out);
  } while (status == Z_OK);
  stream.ended = status == Z_STREAM_END;
  stream.size = compressed.size() - z.avail_in;
  inflateEnd(&z);
  return stream;
}

// The text of a raw deflate stream, or nothing when the bytes are not one
// whole stream (damaged, cut short or followed by more).
inline std::optional<std::string> inflateRaw(std::string_view compressed) {
  InflatedStream stream = inflateStream(compressed);
  if (!stream.ended || stream.size != compressed.size()) return std::nullopt;
  return std::move(stream.text);
}

// The text of the one entry of a ZIP archive, as far as the archive goes:
// its data inflated from after the local header to the end of the deflate
// stream, or of the archive if that comes first. `whole` when the stream
// ended and the data descriptor after it holds the text's CRC-32 and sizes,
// of 8 bytes each when the local header's extra field is a ZIP64 one, else 4.
struct EntryText {
  std::string text;
  bool whole = false;
};

inline std::uint32_t crcOf(std::string_view text);

inline EntryText entryText(std::string_view archive) {
  const auto field = [&](std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
      value = value << 8 | static_cast<unsigned char>(archive[at + static_cast<std::size_t>(i)]);
    }
    return value;
  };
  EntryText entry;
  if (archive.size() < 30) return entry;
  const std::size_t extra = 30 + field(26, 2);
  const std::size_t data = extra + field(28, 2);
  if (archive.size() < data) return entry;
  const int width = data >= extra + 4 && field(extra, 2) == 0x0001 ? 8 : 4;
  InflatedStream stream = inflateStream(archive.substr(data));
  entry.text = std::move(stream.text);
  const std::size_t descriptor = data + stream.size;
  entry.whole = stream.ended && archive.size() >= descriptor + 8 + 2 * width &&
                field(descriptor, 4) == 0x08074b50 &&
                field(descriptor + 4, 4) == crcOf(entry.text) &&
                field(descriptor + 8, width) == stream.size &&
                field(descriptor + 8 + width, width) == entry.text.size();
  return entry;
}

inline std::uint32_t crcOf(std::string_view text) {
  return static_cast<std::uint32_t>(crc32(crc32(0, Z_NULL, 0),
                                          reinterpret_cast<const Bytef*>(text.data()),
                                          static_cast<uInt>(text.size())));
}

// `size` bytes of coordinate lines, as a document's paths hold, with
// stretches of random bytes that deflate cannot shrink.
inline std::string kmlLikeText(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    if (random() % 50 == 0) {
      for (int i = 0; i < 3000; ++i) text.push_back(static_cast<char>(random()));
    } else {
      text += "          " + std::to_string(random() % 1000000) + "." +
              std::to_string(random() % 10000) + ",47." + std::to_string(random() % 100000) + "," +
              std::to_string(random() % 3000) + "\n";
    }
  }
  text.resize(size);
  return text;
}

}  // namespace orvatrace

#endif  // ORVATRACE_TESTS_DEFLATED_TEXT_H_
