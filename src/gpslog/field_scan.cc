#include "gpslog/field_scan.h"

#include <algorithm>
#include <array>
#include <bit>

#include "base/simd.h"

namespace orvatrace {
namespace {

#ifdef ORVATRACE_HAVE_SSE2
// Whitespace bits of 16 bytes: a space, or a byte from tab to carriage
// return. Adding 0x72, wrapping, takes tab to carriage return to 0x7B to
// 0x7F, the largest signed bytes, and every other byte below them: one add
// and one compare, with no value to keep for a second.
// Adds one to the byte lanes of `lineFeeds` that hold a line feed.
std::uint64_t spaceBits16(const char* bytes, __m128i& lineFeeds) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i control =
      _mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x7F - '\r')), _mm_set1_epi8(0x7F - 5));
  const __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
  lineFeeds = _mm_sub_epi8(lineFeeds, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_or_si128(control, blank)));
}

// Marks the whitespace of 64 bytes at a time and counts their line feeds, in
// byte lanes that are added up before any of them can overflow.
class SpaceScanner {
 public:
  std::uint64_t spaceBits(const char* bytes) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= spaceBits16(bytes + 16 * i, lanes_) << (16 * i);
    if (++words_ == 255 / 4) addUp();
    return bits;
  }
  std::size_t lineFeeds() {
    addUp();
    return total_;
  }

 private:
  void addUp() {
    const __m128i sums = _mm_sad_epu8(lanes_, _mm_setzero_si128());
    total_ += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
              static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    lanes_ = _mm_setzero_si128();
    words_ = 0;
  }

  __m128i lanes_ = _mm_setzero_si128();
  int words_ = 0;
  std::size_t total_ = 0;
};
#else
// Marks the whitespace of 64 bytes at a time and counts their line feeds.
class SpaceScanner {
 public:
  std::uint64_t spaceBits(const char* bytes) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < kScanWidth; ++i) {
      bits |= std::uint64_t{isLogSpace(bytes[i])} << i;
      total_ += bytes[i] == '\n';
    }
    return bits;
  }
  std::size_t lineFeeds() const { return total_; }

 private:
  std::size_t total_ = 0;
};
#endif

#ifdef ORVATRACE_HAVE_SSE2
// For each byte value, the positions of its set bits, lowest first, padded
// to eight; and how many there are.
struct BytePositions {
  std::uint8_t positions[8];
  std::uint8_t count;
};

constexpr std::array<BytePositions, 256> kBytePositions = [] {
  std::array<BytePositions, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      if (byte & (1 << bit)) table[byte].positions[table[byte].count++] = bit;
    }
  }
  return table;
}();

// Writes base plus the position of each set bit, lowest first, and returns
// how many. Takes the word a byte at a time from a table and stores eight
// positions for each byte whatever its count (the surplus is overwritten by
// the next byte's, or lies in the slack): no step waits for the one before,
// as clearing the bits one by one would.
std::size_t writeBitPositions(std::uint64_t bits, FieldBound base, FieldBound* out) {
  std::size_t count = 0;
  __m128i offset = _mm_set1_epi16(static_cast<short>(base));
  for (int byte = 0; byte < 8; ++byte) {
    const BytePositions& entry = kBytePositions[(bits >> (8 * byte)) & 0xFF];
    const __m128i positions = _mm_unpacklo_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(entry.positions)), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count), _mm_add_epi16(positions, offset));
    offset = _mm_add_epi16(offset, _mm_set1_epi16(8));
    count += entry.count;
  }
  return count;
}
#else
// The number of bits set, the portable way: baseline x86-64 has no
// instruction for it, and a library call would cost more.
int countBits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555;
  x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<int>((x * 0x0101010101010101) >> 56);
}

// Writes base plus the position of each set bit, lowest first, and returns
// how many. Sixteen positions are written whatever the count (the surplus is
// overwritten by the next word's, or lies in the slack), so that the loop's
// end is not mispredicted for nearly every word: a word of a log holds some
// twelve field bounds.
std::size_t writeBitPositions(std::uint64_t bits, FieldBound base, FieldBound* out) {
  const int count = countBits(bits);
  for (int i = 0; i < 16; ++i) {
    out[i] = static_cast<FieldBound>(base + std::countr_zero(bits));
    bits &= bits - 1;
  }
  for (int i = 16; i < count; ++i) {
    out[i] = static_cast<FieldBound>(base + std::countr_zero(bits));
    bits &= bits - 1;
  }
  return static_cast<std::size_t>(count);
}

#endif

}  // namespace

FieldScan scanFields(char* bytes, std::size_t size, FieldBound* bounds) {
  // Spaces after the data end a field that runs to the end of the block.
  const std::size_t paddedSize = (size + kScanWidth - 1) / kScanWidth * kScanWidth;
  std::fill(bytes + size, bytes + paddedSize, ' ');

  SpaceScanner scanner;
  std::size_t count = 0;
  std::uint64_t spaceBefore = 1;  // whether the byte before the word is whitespace
  for (std::size_t base = 0; base < paddedSize; base += kScanWidth) {
    const std::uint64_t spaces = scanner.spaceBits(bytes + base);
    // A bit for every byte that differs in kind from the byte before it:
    // these are, in turn, the first byte of a field and the byte after it.
    std::uint64_t changes = spaces ^ (spaces << 1 | spaceBefore);
    spaceBefore = spaces >> 63;
    count += writeBitPositions(changes, static_cast<FieldBound>(base), bounds + count);
  }
  if (count % 2 != 0) bounds[count++] = static_cast<FieldBound>(size);
  return {count, scanner.lineFeeds()};
}

}  // namespace orvatrace
