/*
 * Turns rows of one-byte colour indices into 16-bit pixels. put_colours passes its arguments to
 * byte_colour_rows, built from the forms in byte_colour_forms: a portable loop and, where
 * PLATFORM_X86_FORMS is defined, an AVX-512 one that leaves its last pixels to the portable loop.
 * A change to the result of one form must be made in the other too.
 */
#include "zorvel/byte_colours.h"

#include <cstring>

#ifdef PLATFORM_X86_FORMS
#include <immintrin.h>
#endif

namespace zorvel {
namespace {

void put_colours_portable(std::uint8_t* out, const std::uint8_t* indices, std::uint32_t n,
                          const std::uint16_t* colours) {
  std::uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // The first pixel takes the lowest 16 bits, so a little-endian host stores it first.
    const std::uint64_t four =
        std::uint64_t{colours[indices[i]]} | std::uint64_t{colours[indices[i + 1]]} << 16 |
        std::uint64_t{colours[indices[i + 2]]} << 32 | std::uint64_t{colours[indices[i + 3]]} << 48;
    std::memcpy(out + 2 * i, &four, sizeof four);
  }
  for (; i < n; ++i) std::memcpy(out + 2 * i, &colours[indices[i]], 2);
}

#ifdef PLATFORM_X86_FORMS

// A word permute of two registers looks up 64 entries by the low six bits of each
// index; four of them cover the table, and the index's bits 6 and 7 choose among their
// results. The table is loaded once a call: a call is a row, or a piece of one.
__attribute__((target("avx512f,avx512bw"))) void put_colours_avx512(std::uint8_t* out,
                                                                    const std::uint8_t* indices,
                                                                    std::uint32_t n,
                                                                    const std::uint16_t* colours) {
  std::uint32_t i = 0;
  // Shorter rows skip loading the 512-byte table and go wholly to the portable form.
  if (n >= 32) {
    __m512i table[8];
    for (unsigned k = 0; k < 8; ++k) table[k] = _mm512_loadu_si512(colours + 32 * k);
    const __m512i bit6 = _mm512_set1_epi16(64);
    const __m512i bit7 = _mm512_set1_epi16(128);
    for (; i + 32 <= n; i += 32) {
      const __m512i index =
          _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices + i)));
      // The permute ignores bits 6 and 7, so all four candidates are looked up. Index 200 = 128 +
      // 64 + 8 finds entry 8 of table[6] in of3, which is colour 192 + 8.
      const __m512i of0 = _mm512_permutex2var_epi16(table[0], index, table[1]);
      const __m512i of1 = _mm512_permutex2var_epi16(table[2], index, table[3]);
      const __m512i of2 = _mm512_permutex2var_epi16(table[4], index, table[5]);
      const __m512i of3 = _mm512_permutex2var_epi16(table[6], index, table[7]);
      const __mmask32 high6 = _mm512_test_epi16_mask(index, bit6);
      const __mmask32 high7 = _mm512_test_epi16_mask(index, bit7);
      // A set mask bit takes the second operand: for index 200, bit 6 picks of3, then bit 7 picks
      // high_half.
      const __m512i low_half = _mm512_mask_blend_epi16(high6, of0, of1);
      const __m512i high_half = _mm512_mask_blend_epi16(high6, of2, of3);
      _mm512_storeu_si512(out + 2 * i, _mm512_mask_blend_epi16(high7, low_half, high_half));
    }
  }
  // With n = 70, the last 6 pixels are done here.
  put_colours_portable(out + 2 * i, indices + i, n - i, colours);
}

#endif

constexpr platform::Form<ByteColoursForm> byte_colour_forms[] = {
#ifdef PLATFORM_X86_FORMS
    {"AVX-512, 32 pixels at a time", {.avx512bw = true}, put_colours_avx512},
#endif
    {"portable", {}, put_colours_portable},
};

}  // namespace

const platform::HotLoop<ByteColoursForm> byte_colour_rows{"256-colour rows", byte_colour_forms};

void put_colours(std::uint8_t* out, const std::uint8_t* indices, std::uint32_t n,
                 const std::uint16_t* colours) {
  byte_colour_rows(out, indices, n, colours);
}

}  // namespace zorvel
