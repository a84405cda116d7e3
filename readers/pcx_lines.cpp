#include "readers/pcx_lines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "formats/pcx_layout.h"
#include "readers/quirk.h"

#ifdef PLATFORM_X86_FORMS
#include <immintrin.h>
#endif

namespace readers {

using namespace formats;
namespace {

// Quirk: some writers let a run cross a line end; cutting it keeps every line one stream
// of its own length.
//
// The bytes a run of `count` gives where `room` bytes of its line are left.
constexpr std::uint32_t run_cut_at_line_end(std::uint32_t count, std::uint32_t room) {
  return std::min(count, room);
}

// Quirk: a run of count 0 gives nothing and takes its value byte, as every decoder of
// the format does.
//
// A run header of count 0: both forms store its run as copies of its value and move on
// by nothing.
[[maybe_unused]] constexpr Quirk run_of_zero{};

// Whether any of the 8 bytes of w is a run header (its two top bits set): the lowest
// such byte's bit 7 is the lowest bit set.
constexpr std::uint64_t run_headers(std::uint64_t w) {
  return w & (w << 1) & 0x8080'8080'8080'8080u;
}

#ifdef PLATFORM_X86_FORMS

// The SSSE3 form. Where a byte lies in the token structure does not depend on the
// line: a run cut at a line's end still takes its header and value. So the window is
// taken 16 bytes at a time at fixed steps, and each block's run headers follow from
// its bytes of 0xC0 and above and one bit from the block before (whether its byte 0
// is the value of a header there): in a stretch of such bytes that starts a token,
// the first, third, fifth... are headers. What every block stores is its literals
// and the values of its runs of one (the header of the commonest run, 0xC1, marks a
// byte that stands for itself) packed together by two byte shuffles; any other run
// is stored as 16 or 64 copies of its value, and the packing goes on after it. What
// lands past the bytes a block gives is overwritten by the bytes that follow, since
// every line is decoded in full (or its rest cleared) before it is copied out.

// For each 8-bit mask, the positions of its set bits, lowest first; the rest of the
// 16 shuffle indices have bit 7 set (a zero byte; never stored as a result).
alignas(16) constexpr auto packing = [] {
  std::array<std::array<std::uint8_t, 16>, 256> t{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned n = 0;
    for (unsigned bit = 0; bit < 8; ++bit)
      if ((mask >> bit) & 1) t[mask][n++] = static_cast<std::uint8_t>(bit);
    while (n < 16) t[mask][n++] = 0x80;
  }
  return t;
}();

// Stores the bytes of x that `keep` names (16 bits) at d, in order: 16 bytes are
// written at most. Gives how many were kept.
__attribute__((target("ssse3,popcnt"))) inline std::uint32_t pack(__m128i x, std::uint32_t keep,
                                                                  std::uint8_t* d) {
  const std::uint32_t low = keep & 0xFF, high = keep >> 8;
  const __m128i low_order = _mm_load_si128(reinterpret_cast<const __m128i*>(packing[low].data()));
  const __m128i high_order = _mm_add_epi8(
      _mm_load_si128(reinterpret_cast<const __m128i*>(packing[high].data())), _mm_set1_epi8(8));
  const auto low_count = static_cast<std::uint32_t>(__builtin_popcount(low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(x, low_order));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d + low_count), _mm_shuffle_epi8(x, high_order));
  return low_count + static_cast<std::uint32_t>(__builtin_popcount(high));
}

// The count of the run whose header is the byte of x that every byte of `at` names.
__attribute__((target("ssse3"))) inline std::uint32_t count_at(__m128i x, __m128i at) {
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(x, at))) & pcx_count_mask;
}

// The run headers of a block, given its bytes of 0xC0 and above (`high`, one bit per
// byte) and whether its byte 0 is the value of the last header of the block before
// (`value_first`): in a stretch of such bytes that starts a token, the first, third,
// fifth... are headers.
constexpr std::uint32_t block_headers(std::uint32_t high, std::uint32_t value_first) {
  constexpr std::uint32_t even = 0x5555, odd = 0xAAAA;
  const std::uint32_t m = high & ~value_first;
  const std::uint32_t starts = m & ~(m << 1);
  // Adding a stretch's first bit clears the stretch: what stays set of m is the
  // stretches that start at an odd position.
  const std::uint32_t odd_stretches = (m + (starts & even)) & m;
  return ((m & ~odd_stretches) & even) | (odd_stretches & odd);
}
static_assert(block_headers(0b0111, 0) == 0b0101);  // header, value, header (its value next)
static_assert(block_headers(0b0111, 1) == 0b0010);  // byte 0 a value: header, value
static_assert(block_headers(0b1101, 0) == 0b0101);  // header, low value; header, high value

// A block that the packing without a branch does not store (more than one run stored as
// copies, a long run, or too near the line's end), run by run from `at`: the stretches
// of literals and runs of one between the runs packed, each run stored as 16 or 64
// copies. False when the portable loop must go on from `pos`: at a run too near the
// line's end to store, or after a run when the next packing could store past the line.
__attribute__((target("ssse3,popcnt"))) inline bool store_run_by_run(
    __m128i x, __m128i after, std::uint32_t keep, std::uint32_t runs, std::uint8_t* line,
    std::uint32_t length, std::uint32_t base, std::uint32_t& at, std::uint32_t& pos) {
  std::uint32_t from = 0;  // the first bit of the stretch not yet packed
  while (runs != 0) {
    const auto q = static_cast<std::uint32_t>(std::countr_zero(runs));
    at += pack(x, keep & ((1u << q) - 1) & ~((1u << from) - 1), line + at);
    const __m128i at_q = _mm_set1_epi8(static_cast<char>(q));
    const std::uint32_t n = count_at(x, at_q);
    const __m128i copies = _mm_shuffle_epi8(after, at_q);
    if (n <= 16 && at + 16 <= length) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(line + at), copies);
    } else if (at + 64 <= length) {
      for (std::uint32_t k = 0; k < 64; k += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + at + k), copies);
    } else {
      pos = base + q;
      return false;
    }
    at += n;
    from = q + 2;
    runs &= runs - 1;
    if (at + 16 > length) {
      pos = base + from;
      return false;
    }
  }
  if (from < 16) at += pack(x, keep & ~((1u << from) - 1), line + at);
  return true;
}

// Decodes whole tokens from `pos` (a token's first byte) into the line at `out`
// while a block has 32 bytes of window from its start and the line room for the
// widest store; leaves `pos` at the first token not decoded and `out` after the
// bytes given. The portable loop decodes the rest of the line and any run it stops at.
__attribute__((target("ssse3,popcnt"))) void decode_blocks_ssse3(
    const std::uint8_t* window, std::uint32_t available, std::uint8_t* line, std::uint32_t length,
    std::uint32_t& pos, std::uint32_t& out) {
  const __m128i lowest_header = _mm_set1_epi8(static_cast<char>(pcx_run_mark));
  const __m128i run_of_one = _mm_set1_epi8(static_cast<char>(pcx_run_mark | 1));
  std::uint32_t base = pos, at = out;
  // Byte 0 of the block is the value of the last header of the block before; and
  // that header's run is stored already (it was not a run of one).
  std::uint32_t value_first = 0, stored_first = 0;
  while (base + 32 <= available && at + 16 <= length) {
    // The block, and the block one byte on: the value of the header at byte q is
    // byte q of `after`.
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + base));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + base + 1));
    const auto high = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, lowest_header), x)));
    const auto ones = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, run_of_one)));
    const std::uint32_t headers = block_headers(high, value_first);
    std::uint32_t runs = headers & ~ones;  // headers of runs stored as copies
    const std::uint32_t keep = ~(headers | (runs << 1) | stored_first) & 0xFFFF;
    // Most blocks have at most one such run, a short one, and lie far enough from
    // the line's end that nothing is cut: they are stored without a branch, as the
    // stretch before the run, the run, and the stretch after it (with no run, the
    // run has no bytes and the second stretch none either). Any other block goes
    // run by run.
    const std::uint32_t later = runs & (runs - 1);
    const auto first = static_cast<std::uint32_t>(std::countr_zero(runs | 0x10000));
    const __m128i at_first = _mm_set1_epi8(static_cast<char>(first));
    const std::uint32_t first_count = count_at(x, at_first) & (0u - (runs != 0));
    const std::uint32_t given = static_cast<std::uint32_t>(std::popcount(keep)) + first_count;
    if ((later == 0) & (first_count <= 16) & (at + given + 16 <= length)) [[likely]] {
      at += pack(x, keep & ((1u << first) - 1), line + at);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(line + at), _mm_shuffle_epi8(after, at_first));
      at += first_count;
      at += pack(x, keep & ~((1u << (first + 2)) - 1), line + at);
    } else if (!store_run_by_run(x, after, keep, runs, line, length, base, at, pos)) {
      out = at;
      return;
    }
    value_first = headers >> 15;
    stored_first = (headers & ~ones) >> 15;
    base += 16;
  }
  // A run of one whose header ended the last block is not stored yet: it is taken
  // again from its header; a longer run there is stored, and its value skipped.
  pos = base + stored_first - (value_first & ~stored_first);
  out = at;
}

#endif

// The portable loop, plain C++: literal bytes are taken 8 at a time, as one 64-bit word,
// while none of them is a run header, and a run is stored as 64 bytes where the line
// has room: what lands past the literals or the run is overwritten by the bytes that
// follow, since every line is decoded in full (or its rest cleared) before it is copied
// out. The word's first byte is its lowest (the host is little-endian, as the emulated
// PC's memory requires). In the SSSE3 form the blocks go first each time round and leave
// to this loop what they cannot store (the line's last bytes, a run that reaches past
// them).
static_assert(std::endian::native == std::endian::little);
template <bool ssse3>
PcxLine decode_line(const std::uint8_t* window, std::uint32_t available, bool window_full,
                    std::uint8_t* line, std::uint32_t length, std::uint32_t& consumed) {
  std::uint32_t pos = 0, out = 0;
  while (out < length && pos < available) {
#ifdef PLATFORM_X86_FORMS
    if constexpr (ssse3) {
      decode_blocks_ssse3(window, available, line, length, pos, out);
      if (out == length) break;
    }
#endif
    while (pos + 8 <= available && out + 8 <= length) {
      std::uint64_t w;
      std::memcpy(&w, window + pos, 8);
      std::memcpy(line + out, &w, 8);
      const std::uint64_t headers = run_headers(w);
      if (headers == 0) {
        pos += 8;
        out += 8;
        continue;
      }
      const auto literals = static_cast<std::uint32_t>(std::countr_zero(headers)) / 8;
      pos += literals;
      out += literals;
      break;
    }
    if (out == length || pos == available) break;
    const std::uint8_t b = window[pos++];
    if (b < pcx_run_mark) {
      line[out++] = b;
      continue;
    }
    if (pos == available) break;  // a run header without its value
    const std::uint8_t value = window[pos++];
    const std::uint32_t n = run_cut_at_line_end(b & pcx_count_mask, length - out);
    if (n <= 8 && out + 8 <= length) {  // most runs are short: one 8-byte store
      const std::uint64_t splat = value * 0x0101'0101'0101'0101u;
      std::memcpy(line + out, &splat, 8);
    } else if (out + 64 <= length) {
      std::uint8_t splat[64];
      std::memset(splat, value, sizeof splat);
      std::memcpy(line + out, splat, sizeof splat);
    } else {
      std::memset(line + out, value, n);
    }
    out += n;
  }
  if (out < length) {
    if (window_full) return PcxLine::window_too_small;
    std::memset(line + out, 0, length - out);
    pos = available;
  }
  consumed = pos;
  return PcxLine::decoded;
}

PcxLine decode_pcx_line_portable(const std::uint8_t* window, std::uint32_t available,
                                 bool window_full, std::uint8_t* line, std::uint32_t length,
                                 std::uint32_t& consumed) {
  return decode_line<false>(window, available, window_full, line, length, consumed);
}

#ifdef PLATFORM_X86_FORMS
PcxLine decode_pcx_line_ssse3(const std::uint8_t* window, std::uint32_t available, bool window_full,
                              std::uint8_t* line, std::uint32_t length, std::uint32_t& consumed) {
  return decode_line<true>(window, available, window_full, line, length, consumed);
}
#endif

constexpr platform::Form<PcxLineForm> pcx_line_forms[] = {
#ifdef PLATFORM_X86_FORMS
    {"SSSE3 and POPCNT, 16 bytes at a time",
     {.ssse3 = true, .popcnt = true},
     decode_pcx_line_ssse3},
#endif
    {"portable", {}, decode_pcx_line_portable},
};

}  // namespace

const platform::HotLoop<PcxLineForm> pcx_line_decoding{"PCX line decoding", pcx_line_forms};

PcxLine decode_pcx_line(const std::uint8_t* window, std::uint32_t available, bool window_full,
                        std::uint8_t* line, std::uint32_t length, std::uint32_t& consumed) {
  return pcx_line_decoding(window, available, window_full, line, length, consumed);
}

}  // namespace readers
