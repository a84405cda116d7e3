// The convert table from 15-bit colour to palette index, and the mapping of a row of
// 16-bit source pixels through it into a picture row: one byte per pixel for mode 'L',
// four bit planes for 'M' and 'G'.
//
// The second pass's per-source loop (convert_source: opening, the header, the row
// buffer, picture_create) lives with the driver and the Targa input and calls the row
// mappers below.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace kelvat {

using lib::near_ptr;
using lib::segment_t;

inline constexpr std::uint16_t convert_table_bytes = 32'768;

// Every entry that is not 0 (a colour counted in the first pass) becomes
// begin_colour + the index of the nearest of the colour_count palette colours
// (nearest_colour_search), mod 256. Entries that are 0 stay 0. With a colour_count of
// 0 no entry is searched. The result is that of searching every entry in turn; the
// search only skips entries that cannot change it.
void build_convert_table(near_ptr convert_table, near_ptr palette_colours,
                         std::uint16_t begin_colour, std::uint16_t colour_count);

// Destination byte x (from seg:off) = table[row[x] without bit 15], for n pixels.
void map_row_8(segment_t seg, std::uint16_t off, near_ptr convert_table, near_ptr row,
               std::uint16_t n);

// Bit k of each pixel's index goes to plane k (at seg + k * plane_paras, same off),
// pixel x at bit 7 - x % 8 of row byte x / 8. A last byte that no 8 pixels fill holds
// its pixels from the top bit down and 0 below them.
void map_row_planar(segment_t seg, std::uint16_t off, near_ptr convert_table, near_ptr row,
                    std::uint16_t n, std::uint16_t plane_paras);

}  // namespace kelvat
