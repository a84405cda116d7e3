// The colour list between KELVAT's two passes: (count, colour) entries built from the
// frequency table, sorted by count, the leading colours copied out, near colours
// combined, and the general sort that puts the chosen colours in brightness order.
//
// Both sorts are quicksorts without recursion whose order of equal keys decides
// which of several equally frequent colours enter the palette and where equal-key
// colours stand in it, so they follow their partition steps exactly.
//
// Counting colours into the frequency table and count_present_colours belong to the
// Targa input (targa_input.h); this unit starts from the finished table.
#pragma once

#include <cstdint>

#include "formats/targa_layout.h"
#include "lib/start/data_segment.h"

namespace kelvat {

using lib::Le16;
using lib::near_ptr;
using lib::segment_t;

// One entry of the colour list, as the PC program laid it out in its far block.
struct ColourCount {
  Le16 count;   // the colour's counter from the frequency table
  Le16 colour;  // a 15-bit colour
};
static_assert(sizeof(ColourCount) == 4);

// The colour list holds every counted colour, up to all 32,768 (a 128 KB far block),
// so a source with more than 16,384 colours is sorted over all of them by the same
// algorithm; only the 8,192 most frequent then take part in combining and in the
// palette choice.
inline constexpr std::uint32_t colour_list_entries = formats::targa_colours;
inline constexpr std::uint16_t colour_list_paras = 8'192;
inline constexpr std::uint16_t palette_choice_limit = 8'192;
// palette_colours: palette_choice_limit 16-bit colours on the driver's stack.
inline constexpr std::uint16_t palette_colours_bytes = 2 * palette_choice_limit;
// A colour removed by combining; no 15-bit colour has this value.
inline constexpr std::uint16_t removed_colour = 0xFFFF;

// Writes (counter, c) for every colour c with a counter that is not 0, in ascending
// colour order, from offset 0 of the list block; returns the number written.
std::uint16_t build_colour_list(segment_t frequency_table, segment_t colour_list);

// Sorts the first n entries by count, largest first (not stable; see above). n 0 or 1
// leaves the list alone.
void sort_by_count(segment_t colour_list, std::uint16_t n);

// sort_by_count for a caller that reads only the first `leading` entries: those come
// out exactly as sort_by_count leaves them, the others hold the rest of the entries
// in an order of their own. The driver needs the 8,192 most frequent colours for
// combining and, from the final list, only the colours that become the palette.
void sort_leading_by_count(segment_t colour_list, std::uint16_t n, std::uint16_t leading);

// colours[k] = colour of list entry k, for k below n.
void copy_list_colours(segment_t colour_list, near_ptr colours, std::uint16_t n);

// The 8-bit limits combining works with for a /c: range: the range itself and a third
// of it rounded up (signed, truncating toward zero), each cut to its low 8 bits.
struct CombineLimits {
  std::uint8_t sum_limit;
  std::uint8_t component_limit;
};
CombineLimits combine_limits(std::int16_t combine_range);

// Folds the count of each colour into the first colour before it in the array (so at
// least as frequent) that is within the limits and not itself merged; merged colours
// become removed_colour and their counters 0. Returns the number of colours merged.
// Finds exactly the merges of comparing every anchor with every later colour, with
// far fewer comparisons.
std::uint16_t combine_colours(segment_t frequency_table, near_ptr colours, std::uint16_t n,
                              std::uint8_t sum_limit, std::uint8_t component_limit);

// The comparison routine of sort_by_compare: greater than 0 when the element at a
// belongs after the one at b.
using CompareRoutine = std::int16_t (*)(near_ptr a, near_ptr b);

// Sorts n elements of size bytes from base, ascending by compare (not stable).
void sort_by_compare(near_ptr base, std::uint16_t n, std::uint16_t size, CompareRoutine compare);

// Dark to bright: the sum of the components, then the largest component.
constexpr std::uint16_t colour_key(std::uint16_t colour) {
  const unsigned r = formats::targa_red(colour), g = formats::targa_green(colour),
                 b = formats::targa_blue(colour);
  const unsigned top = r > g ? (r > b ? r : b) : (g > b ? g : b);
  return static_cast<std::uint16_t>((r + g + b) * 256 + top);
}

// 1, -1 or 0 as colour_key of the colour at a is greater than, smaller than or equal
// to that of the colour at b.
std::int16_t compare_colour_keys(near_ptr a, near_ptr b);

// Exchanges count bytes at a and b.
void swap_bytes(near_ptr a, near_ptr b, std::uint16_t count);

}  // namespace kelvat
