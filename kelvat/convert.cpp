#include "kelvat/convert.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kelvat/palette.h"
#include "lib/memory/spans.h"

namespace kelvat {

using formats::targa_colour_mask;

namespace {

// |a - b| without a branch, so that the loops below stay plain byte arithmetic.
inline std::uint8_t difference(std::uint8_t a, std::uint8_t b) {
  return static_cast<std::uint8_t>(std::max(a, b) - std::min(a, b));
}

// 0xFF when the condition holds, else 0.
inline std::uint8_t mask(bool condition) {
  return static_cast<std::uint8_t>(-static_cast<int>(condition));
}

// Each colour keeps its own two limits and best entry, and the palette entries go over
// all of them in palette order, so every colour sees exactly the steps of its own
// search: "largest difference within the limit, then the limit becomes it" is the
// same as "the limit becomes the smaller of the two", and with no exact match among
// them no search ends early. Written as byte operations without branches, which the
// compiler does many colours at a time: 16 in the portable form, 32 in the AVX2 one,
// each built from this one body. Byte arithmetic, so both give the same.
[[gnu::always_inline]] inline void search_colours(const std::uint8_t* __restrict r,
                                                  const std::uint8_t* __restrict g,
                                                  const std::uint8_t* __restrict b,
                                                  std::size_t count,
                                                  const std::vector<std::uint16_t>& palette,
                                                  std::uint8_t* __restrict best) {
  std::uint8_t max_limit[search_tile_colours], sum_limit[search_tile_colours];
  std::fill_n(max_limit, count, 255);
  std::fill_n(sum_limit, count, 255);
  std::fill_n(best, count, 0);
  for (std::size_t k = 0; k < palette.size(); ++k) {
    const auto rk = static_cast<std::uint8_t>(formats::targa_red(palette[k])),
               gk = static_cast<std::uint8_t>(formats::targa_green(palette[k])),
               bk = static_cast<std::uint8_t>(formats::targa_blue(palette[k]));
    const auto index = static_cast<std::uint8_t>(k);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t dr = difference(r[i], rk), dg = difference(g[i], gk),
                         db = difference(b[i], bk);
      const std::uint8_t m = std::max(std::max(dr, dg), db);
      const auto s = static_cast<std::uint8_t>(dr + dg + db);
      const std::uint8_t ml = max_limit[i], sl = sum_limit[i];
      const std::uint8_t chosen = mask(m <= ml) & mask(s <= sl);
      max_limit[i] = std::min(ml, m);
      best[i] = static_cast<std::uint8_t>((best[i] & ~chosen) | (index & chosen));
      sum_limit[i] = static_cast<std::uint8_t>((sl & ~chosen) | (s & chosen));
    }
  }
}

void search_tile_portable(const std::uint8_t* __restrict r, const std::uint8_t* __restrict g,
                          const std::uint8_t* __restrict b, std::size_t count,
                          const std::vector<std::uint16_t>& palette,
                          std::uint8_t* __restrict best) {
  search_colours(r, g, b, count, palette, best);
}

#ifdef PLATFORM_X86_FORMS
__attribute__((target("avx2"))) void search_tile_avx2(const std::uint8_t* __restrict r,
                                                      const std::uint8_t* __restrict g,
                                                      const std::uint8_t* __restrict b,
                                                      std::size_t count,
                                                      const std::vector<std::uint16_t>& palette,
                                                      std::uint8_t* __restrict best) {
  search_colours(r, g, b, count, palette, best);
}
#endif

constexpr platform::Form<SearchTileForm> search_tile_forms[] = {
#ifdef PLATFORM_X86_FORMS
    {"AVX2, 32 colours at a time", {.avx2 = true}, search_tile_avx2},
#endif
    {"portable", {}, search_tile_portable},
};

}  // namespace

const platform::HotLoop<SearchTileForm> convert_table_search{"convert table search",
                                                             search_tile_forms};

void search_tile(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b,
                 std::size_t count, const std::vector<std::uint16_t>& palette, std::uint8_t* best) {
  convert_table_search(r, g, b, count, palette, best);
}

// The first exact match always wins (nothing lowers a limit below 0), so a colour of
// the palette maps to its first position through a look-up; all other counted colours
// are searched a tile at a time. Palettes of more than 256 colours (which no mode has)
// go through the search one colour at a time.
void build_convert_table(near_ptr convert_table, near_ptr palette_colours,
                         std::uint16_t begin_colour, std::uint16_t colour_count) {
  if (colour_count == 0) return;
  std::uint8_t* table = lib::near_span(convert_table, convert_table_bytes).data();
  std::vector<std::uint16_t> palette(colour_count);
  for (std::uint32_t k = 0; k < colour_count; ++k)
    palette[k] = lib::near_word(static_cast<near_ptr>(palette_colours + 2 * k));

  constexpr std::uint16_t none = 0xFFFF;
  std::vector<std::uint16_t> first_at(formats::targa_colours, none);
  for (std::uint32_t k = colour_count; k-- > 0;)
    if (palette[k] <= targa_colour_mask) first_at[palette[k]] = static_cast<std::uint16_t>(k);

  std::vector<std::uint16_t> pending;  // counted colours not in the palette
  for (std::uint32_t c = 0; c < formats::targa_colours; ++c) {
    if (table[c] == 0) continue;
    if (first_at[c] != none)
      table[c] = static_cast<std::uint8_t>(begin_colour + first_at[c]);
    else if (colour_count > 256)
      table[c] = static_cast<std::uint8_t>(
          begin_colour + nearest_colour_search(static_cast<std::uint16_t>(c), palette).index);
    else
      pending.push_back(static_cast<std::uint16_t>(c));
  }

  std::uint8_t r[search_tile_colours], g[search_tile_colours], b[search_tile_colours],
      best[search_tile_colours];
  for (std::size_t at = 0; at < pending.size(); at += search_tile_colours) {
    const std::size_t count = std::min(search_tile_colours, pending.size() - at);
    for (std::size_t i = 0; i < count; ++i) {
      r[i] = static_cast<std::uint8_t>(formats::targa_red(pending[at + i]));
      g[i] = static_cast<std::uint8_t>(formats::targa_green(pending[at + i]));
      b[i] = static_cast<std::uint8_t>(formats::targa_blue(pending[at + i]));
    }
    search_tile(r, g, b, count, palette, best);
    for (std::size_t i = 0; i < count; ++i)
      table[pending[at + i]] = static_cast<std::uint8_t>(begin_colour + best[i]);
  }
}

void map_row_8(segment_t seg, std::uint16_t off, near_ptr convert_table, near_ptr row,
               std::uint16_t n) {
  if (n == 0) return;
  const std::uint8_t* table = lib::near_span(convert_table, convert_table_bytes).data();
  const std::uint8_t* pixels = lib::near_span(row, std::size_t{n} * 2).data();
  std::uint8_t* out = lib::far_bytes(seg, off, n);
  // Four pixels a load and eight indices a store, little-endian.
  std::size_t x = 0;
  for (; x + 8 <= n; x += 8) {
    std::uint64_t p0, p1;
    std::memcpy(&p0, pixels + 2 * x, sizeof p0);
    std::memcpy(&p1, pixels + 2 * x + 8, sizeof p1);
    const std::uint64_t indices = std::uint64_t{table[p0 & targa_colour_mask]} |
                                  std::uint64_t{table[(p0 >> 16) & targa_colour_mask]} << 8 |
                                  std::uint64_t{table[(p0 >> 32) & targa_colour_mask]} << 16 |
                                  std::uint64_t{table[(p0 >> 48) & targa_colour_mask]} << 24 |
                                  std::uint64_t{table[p1 & targa_colour_mask]} << 32 |
                                  std::uint64_t{table[(p1 >> 16) & targa_colour_mask]} << 40 |
                                  std::uint64_t{table[(p1 >> 32) & targa_colour_mask]} << 48 |
                                  std::uint64_t{table[(p1 >> 48) & targa_colour_mask]} << 56;
    std::memcpy(out + x, &indices, sizeof indices);
  }
  for (; x < n; ++x) {
    std::uint16_t pixel;
    std::memcpy(&pixel, pixels + 2 * x, sizeof pixel);
    out[x] = table[pixel & targa_colour_mask];
  }
}

void map_row_planar(segment_t seg, std::uint16_t off, near_ptr convert_table, near_ptr row,
                    std::uint16_t n, std::uint16_t plane_paras) {
  if (n == 0) return;
  const std::uint8_t* table = lib::near_span(convert_table, convert_table_bytes).data();
  const std::uint8_t* pixels = lib::near_span(row, std::size_t{n} * 2).data();
  const std::size_t row_bytes = (std::size_t{n} + 7) / 8;
  std::uint8_t* plane[4];
  for (unsigned k = 0; k < 4; ++k)
    plane[k] = lib::far_bytes(static_cast<segment_t>(seg + k * plane_paras), off, row_bytes);

  for (std::size_t byte = 0; byte < row_bytes; ++byte) {
    const std::size_t x0 = byte * 8, x1 = std::min<std::size_t>(x0 + 8, n);
    unsigned bits[4] = {0, 0, 0, 0};
    for (std::size_t x = x0; x < x1; ++x) {
      const unsigned i = table[(pixels[2 * x] | pixels[2 * x + 1] << 8) & targa_colour_mask];
      for (unsigned k = 0; k < 4; ++k) bits[k] = bits[k] << 1 | ((i >> k) & 1);
    }
    // A last byte short of 8 pixels holds them from the top bit down.
    const unsigned shift = static_cast<unsigned>(8 - (x1 - x0));
    for (unsigned k = 0; k < 4; ++k) plane[k][byte] = static_cast<std::uint8_t>(bits[k] << shift);
  }
}

}  // namespace kelvat
