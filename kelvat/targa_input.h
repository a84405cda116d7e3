// KELVAT's sources: uncompressed 16-bit Targa (or ICB) files. Opening with the ".icb"
// then ".tga" rule, the header check, the row reads, and the first pass's counting of
// every pixel's 15-bit colour into one saturating frequency table for all sources.
//
// A source is refused, with a message naming it and exit code 1, when it is not what
// the second pass could convert faithfully: a type other than 2, a pixel depth other
// than 16, no pixels, or a file that ends before its header, image id, colour map and
// rows are complete. The first pass reads every byte the second will, so a damaged
// source stops the run before any picture is written.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace kelvat {

using lib::near_ptr;
using lib::segment_t;

// 32,768 16-bit counters, the counter of colour c at byte 2c: one 64 KB segment.
inline constexpr std::uint16_t frequency_table_paras = 4096;
inline constexpr std::uint32_t colour_table_entries = 32768;
inline constexpr std::uint16_t counter_limit = 65535;

// Opens the source under its name, or with ".icb" then ".tga" added when the file-name
// part has no '.'; prints " ", the name opened and ",". Never returns on failure.
// The first pass (check_output) also refuses a source that its output would replace; the
// second pass opens the same sources again and needs no second look.
std::uint16_t open_source(near_ptr name, bool check_output);

// Reads the header into targa_header and moves to the first pixel. With check set
// (the first pass) the image type and pixel depth are tested. name is the source as
// typed, for the messages.
void read_targa_header(std::uint16_t handle, near_ptr name, bool check);

// A near row buffer of width pixels. A row too wide for the near heap ends the run
// with the near heap's overflow message and the true size of the request.
near_ptr row_buffer_alloc(std::uint16_t width);

// Reads one row of width pixels; a file that ends before it is refused as damaged.
void read_source_row(std::uint16_t handle, near_ptr row, std::uint16_t width, near_ptr name);

// Sets every counter of the table to 0.
void clear_frequency_table(segment_t table);

// Adds one to the counter of each pixel's colour (bit 15 ignored), stopping at 65,535.
void count_row(segment_t table, near_ptr row, std::uint16_t n);

// flags[c] = 1 where the counter of c is not 0, else 0; the number of colours seen.
std::uint16_t count_present_colours(segment_t table, near_ptr flags);

// The first pass for one source: open it, check its header, count its rows.
void count_source(segment_t table, near_ptr name);

}  // namespace kelvat
