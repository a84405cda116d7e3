// The nearest-colour search, the matching of every counted colour to the 64 EGA
// colours for mode 'G', and the palette block every written picture carries.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "formats/targa_layout.h"
#include "lib/start/data_segment.h"

namespace kelvat {

using lib::near_ptr;
using lib::segment_t;

// The 15-bit colour each EGA palette register value shows: bits 0-2 are the 2/3
// intensities of blue, green, red, bits 3-5 their 1/3 intensities.
constexpr std::array<std::uint16_t, 64> make_ega_colours() {
  std::array<std::uint16_t, 64> colours{};
  for (unsigned k = 0; k < 64; ++k) {
    const unsigned b = 21 * (k & 1) + 10 * ((k >> 3) & 1);
    const unsigned g = 21 * ((k >> 1) & 1) + 10 * ((k >> 4) & 1);
    const unsigned r = 21 * ((k >> 2) & 1) + 10 * ((k >> 5) & 1);
    colours[k] = formats::targa_colour(r, g, b);
  }
  return colours;
}
inline constexpr std::array<std::uint16_t, 64> ega_colours = make_ega_colours();

// The EGA's power-on register values for pixel values 0 to 15: the 16 standard
// colours that the first 16 entries of the default 256-colour palette also show.
inline constexpr std::array<std::uint8_t, 16> default_ega_registers = {
    0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

struct SearchResult {
  std::uint16_t index;
  bool exact;
};

// The entry of colours (1 to 256 of them) nearest to target, with two limits that
// both start at 255: the largest component difference and the difference sum. An
// entry lowers the first limit whenever its largest difference is within it, even if
// its sum then rejects it; among equally near entries the later one wins; the first
// exact match ends the search.
SearchResult nearest_colour_search(std::uint16_t target, std::span<const std::uint16_t> colours);

// Moves the count of every counted colour that is not an EGA colour onto the EGA
// colour nearest to it, in ascending colour order.
void match_ega_colours(segment_t frequency_table);

// The smallest EGA register value showing colour, or 64 when none does.
std::uint8_t ega_register_value(std::uint16_t colour);

// Which palette indices hold chosen colours: begin_colour + i holds colour i.
struct PaletteRange {
  std::uint16_t begin_colour;
  std::uint16_t colour_count;
};

// Fewer counted colours than palette entries (after combining, after EGA matching,
// or with combining off): the chosen colours shrink to the colours there are and move
// up so that they still end at the same palette index, as after combining. Every
// index outside the range keeps its mode's default colour (the default 256-colour
// palette for 'L' and 'M', the EGA's power-on registers for 'G'), takes no part in
// the convert table's search, and so every pixel maps to a counted colour. The
// driver applies this after combining and again once the final colour list is built,
// before the brightness sort, the palette block and the convert table, which then
// all use the same range.
PaletteRange fit_palette_range(PaletteRange range, std::uint16_t counted_colours);

// A new near palette block for the mode: kind 3 (16 EGA register values) for 'G',
// kind 4 (256 RGB triples) for 'L', kind 5 (16 RGB triples) for 'M'. Index
// begin_colour + i shows palette_colours[i], components doubled to 6 bits; every other
// index keeps its default (see fit_palette_range). In mode 'G' the colours must be EGA
// colours (they are after match_ega_colours); one that is not stores 64. The range
// must lie within the mode's colours.
near_ptr build_palette_block(near_ptr palette_colours, char video_letter,
                             std::uint16_t begin_colour, std::uint16_t colour_count);

}  // namespace kelvat
