// The convert table from 15-bit colour to palette index, and the mapping of a row of
// 16-bit source pixels through it into a picture row: one byte per pixel for mode 'L',
// four bit planes for 'M' and 'G'.
//
// The second pass's per-source loop (convert_source: opening, the header, the row
// buffer, picture_create) lives with the driver and the Targa input and calls the row
// mappers below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/targa_layout.h"
#include "lib/start/data_segment.h"
#include "platform/hot_loop.h"

namespace kelvat {

using lib::near_ptr;
using lib::segment_t;

// One byte for each 15-bit colour.
inline constexpr std::uint16_t convert_table_bytes = formats::targa_colours;

// Every entry that is not 0 (a colour counted in the first pass) becomes
// begin_colour + the index of the nearest of the colour_count palette colours
// (nearest_colour_search), mod 256. Entries that are 0 stay 0. With a colour_count of
// 0 no entry is searched. The result is that of searching every entry in turn; the
// search only skips entries that cannot change it.
void build_convert_table(near_ptr convert_table, near_ptr palette_colours,
                         std::uint16_t begin_colour, std::uint16_t colour_count);

// Most colours one search_tile call takes: their limits and best entries stay in the
// first-level cache while every palette entry passes over them.
inline constexpr std::size_t search_tile_colours = 2048;

// nearest_colour_search for `count` colours at once (at most search_tile_colours),
// none of which is in the palette: colour i is r[i], g[i], b[i] (0 to 31 each), and
// best[i] receives the index its search gives. build_convert_table's search; runs the
// run's form of convert_table_search.
void search_tile(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b,
                 std::size_t count, const std::vector<std::uint16_t>& palette, std::uint8_t* best);

using SearchTileForm = void(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b,
                            std::size_t count, const std::vector<std::uint16_t>& palette,
                            std::uint8_t* best);

// The forms of search_tile, one body of byte operations without branches built twice,
// which give the same indices:
//   "AVX2, 32 colours at a time": built for AVX2;
//   "portable": plain C++, which the compiler takes 16 colours at a time (SSE2, which
//       every x86-64 host has).
extern const platform::HotLoop<SearchTileForm> convert_table_search;

// Destination byte x (from seg:off) = table[row[x] without bit 15], for n pixels.
void map_row_8(segment_t seg, std::uint16_t off, near_ptr convert_table, near_ptr row,
               std::uint16_t n);

// Bit k of each pixel's index goes to plane k (at seg + k * plane_paras, same off),
// pixel x at bit 7 - x % 8 of row byte x / 8. A last byte that no 8 pixels fill holds
// its pixels from the top bit down and 0 below them.
void map_row_planar(segment_t seg, std::uint16_t off, near_ptr convert_table, near_ptr row,
                    std::uint16_t n, std::uint16_t plane_paras);

}  // namespace kelvat
