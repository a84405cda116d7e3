// KELVAT's sources: uncompressed true-colour Targa (or ICB) files. Opening with the
// ".icb" then ".tga" rule, the header check, the row reads, and the first pass's
// counting of every pixel's 15-bit colour into one saturating frequency table for all
// sources.
//
// The PC's sources are 16-bit (5-5-5). Today's tools mostly write 24 or 32 bits a
// pixel (blue, green, red, and for 32 a fourth byte that is ignored): such a row is
// read whole and turned, in its own buffer, into the 16-bit words the rest of the
// program works on, each 8-bit component rounded as a 6-bit palette entry of that
// colour would be in ZORVEL. Depth 15 is the 16-bit form without its attribute bit.
//
// A source is refused, with a message naming it and exit code 1, when it is not what
// the second pass could convert faithfully: a type other than 2, a pixel depth other
// than 15, 16, 24 or 32, no pixels, or a file that ends before its header, image id,
// colour map and rows are complete. The first pass reads every byte the second will, so
// a damaged source stops the run before any picture is written.
#pragma once

#include <cstdint>

#include "lib/files/run_names.h"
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
// The first pass (with names, the run's sources and outputs so far) also refuses the
// run when this source's output would replace a source of the run or an earlier output
// would replace this source; the second pass opens the same sources again and needs no
// second look.
std::uint16_t open_source(near_ptr name, lib::RunNames* names);

// Reads the header into targa_header and moves to the first pixel. With check set
// (the first pass) the image type and pixel depth are tested. name is the source as
// typed, for the messages.
void read_targa_header(std::uint16_t handle, near_ptr name, bool check);

// Bytes of one stored pixel of the header in targa_header: 3 for depth 24, 4 for 32,
// else 2 (the second pass reads any depth the first pass let through this way).
std::uint16_t source_pixel_bytes();

// A near row buffer of width pixels of pixel_bytes each. A row too wide for the near
// heap ends the run with the near heap's overflow message and the true size of the
// request.
near_ptr row_buffer_alloc(std::uint16_t width, std::uint16_t pixel_bytes);

// Reads one row of width pixels of pixel_bytes each and leaves it as width 16-bit
// words at the start of the buffer; a file that ends before it is refused as damaged.
void read_source_row(std::uint16_t handle, near_ptr row, std::uint16_t width,
                     std::uint16_t pixel_bytes, near_ptr name);

// The 5-bit component of an 8-bit one: to 6 bits as a palette entry holds it, then
// (c + 1) / 2, at most 31.
constexpr std::uint16_t five_bits_of(std::uint8_t c) {
  const unsigned v = ((c >> 2) + 1u) >> 1;
  return static_cast<std::uint16_t>(v > 31 ? 31 : v);
}

// Turns width pixels of pixel_bytes (3 or 4: blue, green, red, ignored) in place into
// 16-bit words of their 15-bit colours, bit 15 clear.
void true_colour_to_words(near_ptr row, std::uint16_t width, std::uint16_t pixel_bytes);

// Reverses the order of the width 16-bit words of a row.
void mirror_row(near_ptr row, std::uint16_t width);

// Sets every counter of the table to 0.
void clear_frequency_table(segment_t table);

// Adds one to the counter of each pixel's colour (bit 15 ignored), stopping at 65,535.
void count_row(segment_t table, near_ptr row, std::uint16_t n);

// flags[c] = 1 where the counter of c is not 0, else 0; the number of colours seen.
std::uint16_t count_present_colours(segment_t table, near_ptr flags);

// The first pass for one source: open it, check its header, count its rows; with
// names, held against the run's other sources and outputs first (see open_source).
void count_source(segment_t table, near_ptr name, lib::RunNames* names = nullptr);

}  // namespace kelvat
