#include "zorvel/four_planes.h"

#include <cstring>

#ifdef PLATFORM_X86_FORMS
#include <immintrin.h>
#endif

namespace zorvel {
namespace {

// Spreads a plane byte into four pairs of indices, one byte each: byte m holds the
// bit of pixel 2m in bit 0 and that of pixel 2m + 1 in bit 4, so that the four
// planes, shifted by their number, make the four entries of the table of pairs.
struct PairSpread {
  std::uint32_t of[256]{};
  constexpr PairSpread() {
    for (unsigned b = 0; b < 256; ++b)
      for (unsigned m = 0; m < 4; ++m)
        of[b] |= (((b >> (7 - 2 * m)) & 1u) | ((b >> (6 - 2 * m)) & 1u) << 4) << (8 * m);
  }
};
inline constexpr PairSpread pair_spread{};

// The pixels of plane byte i from the first pixel `x` of that byte on, one at a time.
void put_pixels_of_byte(std::uint8_t* out, const std::uint8_t* const* planes, std::uint32_t i,
                        std::uint32_t x, std::uint32_t n, const std::uint16_t* colours) {
  for (; x < n; ++x) {
    const unsigned bit = 7 - (x & 7);
    const unsigned index = ((planes[0][i] >> bit) & 1u) | ((planes[1][i] >> bit) & 1u) << 1 |
                           ((planes[2][i] >> bit) & 1u) << 2 | ((planes[3][i] >> bit) & 1u) << 3;
    std::memcpy(out + 2 * x, &colours[index], 2);
  }
}

void put_four_planes_portable(std::uint8_t* out, const std::uint8_t* const* planes, std::uint32_t n,
                              const std::uint16_t* colours, const std::uint32_t* pairs) {
  const std::uint32_t* spread = pair_spread.of;
  const std::uint8_t *p0 = planes[0], *p1 = planes[1], *p2 = planes[2], *p3 = planes[3];
  std::uint32_t i = 0;
  for (; 8 * i + 8 <= n; ++i) {
    const std::uint32_t four =
        spread[p0[i]] | spread[p1[i]] << 1 | spread[p2[i]] << 2 | spread[p3[i]] << 3;
    const std::uint32_t words[4] = {pairs[four & 0xFF], pairs[(four >> 8) & 0xFF],
                                    pairs[(four >> 16) & 0xFF], pairs[four >> 24]};
    std::memcpy(out + 16 * i, words, 16);
  }
  put_pixels_of_byte(out, planes, i, 8 * i, n, colours);
}

#ifdef PLATFORM_X86_FORMS

// 32 pixels from 4 bytes of each plane. Each plane's bytes are copied to the 8 lanes
// of their pixels, and a lane keeps the bit of its own pixel (a compare with its bit
// gives all ones or none), which is the plane's bit of the index. The 16 colours are
// two 16-byte tables, the low and the high bytes, looked up by byte shuffles.
__attribute__((target("avx2"))) void put_32(std::uint8_t* out, const std::uint8_t* const* planes,
                                            std::uint32_t i, __m256i low, __m256i high) {
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                          2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bits = _mm256_set1_epi64x(0x0102'0408'1020'4080);  // byte j: bit 7 - j
  __m256i index = _mm256_setzero_si256();
  for (int k = 0; k < 4; ++k) {
    std::uint32_t four;
    std::memcpy(&four, planes[k] + i, 4);
    const __m256i lanes = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(four)), spread);
    const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(lanes, bits), bits);
    index =
        _mm256_or_si256(index, _mm256_and_si256(set, _mm256_set1_epi8(static_cast<char>(1 << k))));
  }
  const __m256i lo = _mm256_shuffle_epi8(low, index);
  const __m256i hi = _mm256_shuffle_epi8(high, index);
  const __m256i first = _mm256_unpacklo_epi8(lo, hi);   // pixels 0-7 and 16-23
  const __m256i second = _mm256_unpackhi_epi8(lo, hi);  // pixels 8-15 and 24-31
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_permute2x128_si256(first, second, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                      _mm256_permute2x128_si256(first, second, 0x31));
}

__attribute__((target("avx2"))) void put_four_planes_avx2(std::uint8_t* out,
                                                          const std::uint8_t* const* planes,
                                                          std::uint32_t n,
                                                          const std::uint16_t* colours,
                                                          const std::uint32_t* pairs) {
  alignas(16) std::uint8_t low_bytes[16], high_bytes[16];
  for (int c = 0; c < 16; ++c) {
    low_bytes[c] = static_cast<std::uint8_t>(colours[c]);
    high_bytes[c] = static_cast<std::uint8_t>(colours[c] >> 8);
  }
  const __m256i low =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(low_bytes)));
  const __m256i high =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(high_bytes)));
  std::uint32_t x = 0;
  for (; x + 32 <= n; x += 32) put_32(out + 2 * x, planes, x / 8, low, high);
  const std::uint8_t* rest[4] = {planes[0] + x / 8, planes[1] + x / 8, planes[2] + x / 8,
                                 planes[3] + x / 8};
  put_four_planes_portable(out + 2 * x, rest, n - x, colours, pairs);
}

#endif

constexpr platform::Form<FourPlanesForm> four_plane_forms[] = {
#ifdef PLATFORM_X86_FORMS
    {"AVX2, 32 pixels at a time", {.avx2 = true}, put_four_planes_avx2},
#endif
    {"portable", {}, put_four_planes_portable},
};

}  // namespace

const platform::HotLoop<FourPlanesForm> four_plane_rows{"16-colour rows", four_plane_forms};

void put_four_planes(std::uint8_t* out, const std::uint8_t* const* planes, std::uint32_t n,
                     const std::uint16_t* colours, const std::uint32_t* pairs) {
  four_plane_rows(out, planes, n, colours, pairs);
}

}  // namespace zorvel
