#include "gpslog/field_scan.h"

#include <bit>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ORVATRACE_HAVE_SSE2 1
#endif

namespace orvatrace {
namespace {

// Whitespace and line feeds of 64 bytes, one bit per byte.
struct Masks {
  std::uint64_t spaces;
  std::uint64_t lineFeeds;
};

#ifdef ORVATRACE_HAVE_SSE2
// 16 bytes at once: a space, or a byte from tab to carriage return, which is
// one whose value minus 9 is at most 4 when taken as unsigned.
Masks masks16(const char* bytes) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8('\t'));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(4)), offset);
  const __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
  const __m128i lineFeed = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
  return {static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_or_si128(control, blank))),
          static_cast<std::uint16_t>(_mm_movemask_epi8(lineFeed))};
}

Masks masks64(const char* bytes) {
  Masks masks{0, 0};
  for (int i = 0; i < 4; ++i) {
    const Masks part = masks16(bytes + 16 * i);
    masks.spaces |= part.spaces << (16 * i);
    masks.lineFeeds |= part.lineFeeds << (16 * i);
  }
  return masks;
}
#else
Masks masks64(const char* bytes) {
  Masks masks{0, 0};
  for (int i = 0; i < 64; ++i) {
    masks.spaces |= std::uint64_t{isLogSpace(bytes[i])} << i;
    masks.lineFeeds |= std::uint64_t{bytes[i] == '\n'} << i;
  }
  return masks;
}
#endif

}  // namespace

FieldScan scanFields(const char* bytes, std::size_t size, std::uint32_t* bounds) {
  FieldScan scan{0, 0};
  std::uint64_t spaceBefore = 1;  // whether the byte before the word is whitespace
  for (std::size_t base = 0; base < size; base += 64) {
    Masks masks = masks64(bytes + base);
    if (size - base < 64) {
      // Past the data counts as whitespace, which ends a field that runs
      // to the end of the block.
      const std::uint64_t pastData = ~std::uint64_t{0} << (size - base);
      masks.spaces |= pastData;
      masks.lineFeeds &= ~pastData;
    }
    scan.lineFeeds += static_cast<std::size_t>(std::popcount(masks.lineFeeds));
    // A bit for every byte that differs in kind from the byte before it:
    // these are, in turn, the first byte of a field and the byte after it.
    std::uint64_t changes = masks.spaces ^ (masks.spaces << 1 | spaceBefore);
    spaceBefore = masks.spaces >> 63;
    for (; changes != 0; changes &= changes - 1) {
      bounds[scan.boundCount++] = static_cast<std::uint32_t>(base + std::countr_zero(changes));
    }
  }
  if (scan.boundCount % 2 != 0) bounds[scan.boundCount++] = static_cast<std::uint32_t>(size);
  return scan;
}

}  // namespace orvatrace
