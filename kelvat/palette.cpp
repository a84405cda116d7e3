/*
 * Maps 15-bit colours to a palette and lays that palette out as a block. The search compares
 * colours component by component; EGA matching uses it to fold a table of counts, in place, onto
 * the 64 EGA colours. Range fitting then shrinks the span of chosen indices, and the block builder
 * writes those colours over the mode's defaults. For mode 'G' the matching has to come before the
 * block is built, since register values are found by exact equality.
 */
#include "kelvat/palette.h"

#include <algorithm>

#include "formats/targa_layout.h"
#include "lib/graphics/mode_letters.h"
#include "lib/memory/near_heap.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"

namespace kelvat {
namespace {

// Adds in 32 bits and clamps: 0xFFF0 + 0x20 gives 0xFFFF, where a 16-bit sum would wrap to 0x10
// and make a frequent colour look rare.
std::uint16_t saturating_add(std::uint16_t a, std::uint16_t b) {
  const std::uint32_t sum = std::uint32_t{a} + b;
  return sum > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(sum);
}

constexpr std::uint8_t difference(unsigned a, unsigned b) {
  return static_cast<std::uint8_t>(a > b ? a - b : b - a);
}

}  // namespace

SearchResult nearest_colour_search(std::uint16_t target, std::span<const std::uint16_t> colours) {
  const unsigned rt = formats::targa_red(target), gt = formats::targa_green(target),
                 bt = formats::targa_blue(target);
  std::uint8_t max_limit = 255, sum_limit = 255;
  std::uint16_t best = 0;
  for (std::size_t k = 0; k < colours.size(); ++k) {
    const std::uint16_t c = colours[k];
    const std::uint8_t dr = difference(formats::targa_red(c), rt),
                       dg = difference(formats::targa_green(c), gt),
                       db = difference(formats::targa_blue(c), bt);
    const std::uint8_t m = std::max({dr, dg, db});
    // Components are at most 31, so the sum is at most 93 and fits in a byte.
    const auto s = static_cast<std::uint8_t>(dr + dg + db);
    if (m > max_limit) continue;
    // Order matters here. With differences (4,0,0), (2,2,2), (3,0,0), the second entry lowers this
    // limit to 2 but fails on sum 6 against 4; the third is then skipped despite its sum of 3, and
    // the first wins.
    max_limit = m;  // also when the sum rejects the entry below
    if (s > sum_limit) continue;
    best = static_cast<std::uint16_t>(k);
    if (s == 0) return {best, true};
    sum_limit = s;
  }
  return {best, false};
}

void match_ega_colours(segment_t frequency_table) {
  auto* table = reinterpret_cast<lib::Le16*>(lib::far_bytes(frequency_table, 0, 0x10000));
  for (std::uint32_t c = 0; c < formats::targa_colours; ++c) {
    const std::uint16_t count = table[c];
    if (count == 0) continue;
    const SearchResult found = nearest_colour_search(static_cast<std::uint16_t>(c), ega_colours);
    // An EGA colour keeps its count, including what earlier colours moved onto it.
    if (found.exact) continue;
    lib::Le16& ega = table[ega_colours[found.index]];
    // The receiving colour may lie ahead in the scan; it is then found exact and keeps the
    // enlarged count.
    ega = saturating_add(ega, count);
    table[c] = 0;
  }
}

std::uint8_t ega_register_value(std::uint16_t colour) {
  const auto* at = std::find(ega_colours.begin(), ega_colours.end(), colour);
  return static_cast<std::uint8_t>(at - ega_colours.begin());
}

PaletteRange fit_palette_range(PaletteRange range, std::uint16_t counted_colours) {
  if (counted_colours < range.colour_count) {
    // Uses the old count, so it must precede the next assignment. Begin 16 with count 240 and 100
    // counted colours becomes begin 156, count 100: the end stays at 256.
    range.begin_colour =
        static_cast<std::uint16_t>(range.begin_colour + (range.colour_count - counted_colours));
    range.colour_count = counted_colours;
  }
  return range;
}

near_ptr build_palette_block(near_ptr palette_colours, char video_letter,
                             std::uint16_t begin_colour, std::uint16_t colour_count) {
  const auto colour = [palette_colours](std::uint32_t i) {
    return lib::near_word(static_cast<near_ptr>(palette_colours + 2 * i));
  };
  // Chosen colours past the block's last index would have nowhere to go.
  const std::uint32_t entries =
      lib::mode_colours(lib::mode_row(static_cast<std::uint8_t>(video_letter)));
  // The sum is taken in 32 bits, so it cannot wrap before being capped.
  const std::uint32_t end =
      std::min<std::uint32_t>(std::uint32_t{begin_colour} + colour_count, entries);

  if (video_letter == lib::mode_letter::ega_16_colour) {
    const near_ptr block = lib::near_alloc(lib::palette_block_size(lib::palette_kind::ega));
    std::uint8_t* out =
        lib::near_span(block, lib::palette_block_size(lib::palette_kind::ega)).data();
    out[0] = lib::palette_kind::ega;
    // With begin 4 and count 3, indices 4 to 6 take colours 0 to 2 and the others their defaults.
    for (std::uint32_t index = 0; index < lib::ega_payload_bytes; ++index)
      out[1 + index] = index >= begin_colour && index < end
                           ? ega_register_value(colour(index - begin_colour))
                           : default_ega_registers[index];
    return block;
  }

  // 16 colours take the first entries of the 256-colour block: the block is built whole
  // from the default palette and then cut to its 16-colour size.
  const bool sixteen = video_letter == lib::mode_letter::vga_16_colour;
  const near_ptr block = lib::near_alloc(lib::palette_block_size(lib::palette_kind::rgb256));
  lib::set_near_byte(block, sixteen ? lib::palette_kind::rgb16 : lib::palette_kind::rgb256);
  lib::default_palette_256(lib::palette_payload(block));
  std::uint8_t* rgb = lib::near_span(lib::palette_payload(block), lib::rgb256_payload_bytes).data();
  for (std::uint32_t index = begin_colour; index < end; ++index) {
    const std::uint16_t c = colour(index - begin_colour);
    std::uint8_t* entry = rgb + lib::rgb_entry_bytes * index;
    // Doubling turns 0 to 31 into 0 to 62.
    entry[0] = static_cast<std::uint8_t>(formats::targa_red(c) * 2);
    entry[1] = static_cast<std::uint8_t>(formats::targa_green(c) * 2);
    entry[2] = static_cast<std::uint8_t>(formats::targa_blue(c) * 2);
  }
  // Cut only after filling, because the default palette needs room for all 256 entries; the caller
  // must use the address returned here.
  if (sixteen) return lib::near_realloc(block, lib::palette_block_size(lib::palette_kind::rgb16));
  return block;
}

}  // namespace kelvat
