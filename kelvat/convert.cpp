#include "kelvat/convert.h"

#include <algorithm>
#include <vector>

#include "kelvat/palette.h"
#include "lib/memory/spans.h"

namespace kelvat {
namespace {

// Palette entries are looked at in blocks of this many, so that a block none of whose
// entries is within the current largest-difference limit is passed over whole.
constexpr std::size_t block_entries = 16;

// The palette's components, padded to whole blocks with components so far off that a
// padding entry never brings a block's smallest difference down.
struct PaletteComponents {
  std::vector<std::uint8_t> r, g, b;
  std::size_t blocks;

  explicit PaletteComponents(const std::vector<std::uint16_t>& colours)
      : blocks((colours.size() + block_entries - 1) / block_entries) {
    const std::size_t padded = blocks * block_entries;
    r.assign(padded, 200);
    g.assign(padded, 200);
    b.assign(padded, 200);
    for (std::size_t k = 0; k < colours.size(); ++k) {
      r[k] = (colours[k] >> 10) & 31;
      g[k] = (colours[k] >> 5) & 31;
      b[k] = colours[k] & 31;
    }
  }
};

inline std::uint8_t difference(std::uint8_t a, std::uint8_t b) {
  return static_cast<std::uint8_t>(a > b ? a - b : b - a);
}

// nearest_colour_search for a target that is not in the palette, with its result.
// The largest-difference limit only ever falls, to the difference of every entry that
// is within it, so an entry whose largest difference is above the limit leaves the
// search as it was: it neither lowers a limit nor becomes the best. Whole blocks of
// such entries are skipped after one look at their smallest largest difference, which
// the compiler works out many entries at a time.
std::uint16_t search_inexact(std::uint16_t target, const PaletteComponents& p, std::size_t n,
                             std::uint8_t* m, std::uint8_t* block_min) {
  const auto rt = static_cast<std::uint8_t>((target >> 10) & 31),
             gt = static_cast<std::uint8_t>((target >> 5) & 31),
             bt = static_cast<std::uint8_t>(target & 31);
  for (std::size_t blk = 0; blk < p.blocks; ++blk) {
    std::uint8_t low = 255;
    for (std::size_t e = 0; e < block_entries; ++e) {
      const std::size_t k = blk * block_entries + e;
      const std::uint8_t d = std::max(std::max(difference(p.r[k], rt), difference(p.g[k], gt)),
                                      difference(p.b[k], bt));
      m[k] = d;
      low = std::min(low, d);
    }
    block_min[blk] = low;
  }

  std::uint8_t max_limit = 255, sum_limit = 255;
  std::uint16_t best = 0;
  for (std::size_t blk = 0; blk < p.blocks; ++blk) {
    if (block_min[blk] > max_limit) continue;
    const std::size_t end = std::min(n, (blk + 1) * block_entries);
    for (std::size_t k = blk * block_entries; k < end; ++k) {
      if (m[k] > max_limit) continue;
      max_limit = m[k];
      const auto s = static_cast<std::uint8_t>(difference(p.r[k], rt) + difference(p.g[k], gt) +
                                               difference(p.b[k], bt));
      if (s > sum_limit) continue;
      best = static_cast<std::uint16_t>(k);
      sum_limit = s;
    }
  }
  return best;
}

}  // namespace

// The first exact match always wins (nothing lowers a limit below 0), so a colour of
// the palette maps to its first position through a look-up; every other colour goes
// through the block-skipping search, which gives the result of searching every entry.
void build_convert_table(near_ptr convert_table, near_ptr palette_colours,
                         std::uint16_t begin_colour, std::uint16_t colour_count) {
  if (colour_count == 0) return;
  std::uint8_t* table = lib::near_span(convert_table, convert_table_bytes).data();
  std::vector<std::uint16_t> colours(colour_count);
  for (std::uint32_t k = 0; k < colour_count; ++k)
    colours[k] = lib::near_word(static_cast<near_ptr>(palette_colours + 2 * k));

  constexpr std::uint16_t none = 0xFFFF;
  std::vector<std::uint16_t> first_at(32'768, none);
  for (std::uint32_t k = colour_count; k-- > 0;)
    if (colours[k] < 0x8000) first_at[colours[k]] = static_cast<std::uint16_t>(k);

  const PaletteComponents components(colours);
  std::vector<std::uint8_t> m(components.blocks * block_entries), block_min(components.blocks);
  for (std::uint32_t c = 0; c < 32'768; ++c) {
    if (table[c] == 0) continue;
    std::uint16_t k = first_at[c];
    if (k == none)
      k = search_inexact(static_cast<std::uint16_t>(c), components, colour_count, m.data(),
                         block_min.data());
    table[c] = static_cast<std::uint8_t>(begin_colour + k);
  }
}

void map_row_8(segment_t seg, std::uint16_t off, near_ptr convert_table, near_ptr row,
               std::uint16_t n) {
  if (n == 0) return;
  const std::uint8_t* table = lib::near_span(convert_table, convert_table_bytes).data();
  const std::uint8_t* pixels = lib::near_span(row, std::size_t{n} * 2).data();
  std::uint8_t* out = lib::far_bytes(seg, off, n);
  for (std::size_t x = 0; x < n; ++x)
    out[x] = table[(pixels[2 * x] | pixels[2 * x + 1] << 8) & 0x7FFF];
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
      const unsigned i = table[(pixels[2 * x] | pixels[2 * x + 1] << 8) & 0x7FFF];
      for (unsigned k = 0; k < 4; ++k) bits[k] = bits[k] << 1 | ((i >> k) & 1);
    }
    // A last byte short of 8 pixels holds them from the top bit down.
    const unsigned shift = static_cast<unsigned>(8 - (x1 - x0));
    for (unsigned k = 0; k < 4; ++k) plane[k][byte] = static_cast<std::uint8_t>(bits[k] << shift);
  }
}

}  // namespace kelvat
