// ZORVEL's static data (UnitSlot::program): the built-in colour tables as initialised
// data, the texts, and the buffers the run keeps as globals (zero-initialised): the
// Targa header, the 2-colour expansion table and its flag, the two name buffers.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "formats/targa_layout.h"
#include "lib/start/static_data.h"

namespace zorvel {

using lib::Le16;
using lib::near_ptr;

inline constexpr std::uint16_t ega_colour_count = 64;
inline constexpr std::uint16_t standard_colour_count = 16;
inline constexpr std::uint16_t cga_palette_count = 6;

struct ZorvelInit {
  // Entry k: the 15-bit colour EGA colour number k (rgbRGB) shows.
  Le16 ega_colours[ega_colour_count];
  // The 16 standard colours, as the EGA shows them by default.
  Le16 standard_colours[standard_colour_count];
  // Colours 1 to 3 of each CGA palette number, as standard colour numbers.
  std::uint8_t cga_palette_rows[cga_palette_count][3];
};
static_assert(sizeof(ZorvelInit) == 2 * 64 + 2 * 16 + 18);

namespace zorvel_detail {

// Each component is 21 for its two-thirds bit plus 10 for its one-third bit.
constexpr std::uint16_t ega_colour(unsigned k) {
  auto component = [k](unsigned two_thirds_bit, unsigned one_third_bit) {
    return 21u * ((k >> two_thirds_bit) & 1) + 10u * ((k >> one_third_bit) & 1);
  };
  return formats::targa_colour(component(2, 5), component(1, 4), component(0, 3));
}

inline constexpr std::array<std::uint8_t, 16> standard_ega_numbers{0,  1,  2,  3,  4,  5,  20, 7,
                                                                   56, 57, 58, 59, 60, 61, 62, 63};

inline constexpr std::uint8_t cga_rows[cga_palette_count][3]{
    {3, 5, 7}, {2, 4, 6}, {3, 4, 7}, {11, 13, 15}, {10, 12, 14}, {11, 12, 15}};

constexpr ZorvelInit zorvel_initial() {
  ZorvelInit d{};
  for (unsigned k = 0; k < ega_colour_count; ++k) d.ega_colours[k] = ega_colour(k);
  for (unsigned i = 0; i < standard_colour_count; ++i)
    d.standard_colours[i] = ega_colour(standard_ega_numbers[i]);
  for (unsigned p = 0; p < cga_palette_count; ++p)
    for (unsigned c = 0; c < 3; ++c) d.cga_palette_rows[p][c] = cga_rows[p][c];
  return d;
}

}  // namespace zorvel_detail

// The source name work buffer: 59 characters and an added ".pic", or 63 with their own
// extension. The output name buffer holds the cut name and ".tga".
inline constexpr std::uint16_t source_name_size = 64;
inline constexpr std::uint16_t output_name_size = 74;

// 256 bytes of 8 pixels of 2 bytes each.
inline constexpr std::uint16_t mono_expansion_bytes = 256 * 8 * 2;

struct ZorvelBss {
  formats::TargaHeader targa_header;  // constant fields filled at start, size per picture
  Le16 mono_expansion_built;
  std::uint8_t mono_expansion[mono_expansion_bytes];
  char source_name[source_name_size];
  char output_name[output_name_size];
};
static_assert(sizeof(ZorvelBss) == 18 + 2 + 4096 + 64 + 74);

enum class ZorvelText : std::uint8_t {
  usage_first,
  usage_last = usage_first + 10,
  banner,
  cannot_open_input,
  converting,
  time_before,
  execution_time,
  extension_pic,
  extension_tga,
  // What the converter refuses rather than writing wrongly or leaving a short file.
  name_too_long,
  cannot_load,
  load_bad_file,
  load_no_memory,
  load_no_data_buffer,
  load_other,
  no_colouring_bits,
  no_colouring_in,
  no_colouring_plane,
  no_colouring_planes,
  no_pixels,
  cannot_create_output,
  cannot_write_output,
  too_large,
  output_removed,
  output_not_removed,
  replaced_by_output,
  count_
};

inline constexpr lib::TextTable<ZorvelText> zorvel_texts{
    // usage
    "",
    "ZORVEL - Vendal Picture to AT&T TGA Picture Converter",
    "         Version 1.0",
    "",
    "To use this utility, execute the following command:",
    "",
    "ZORVEL source",
    "",
    "source -   the name of the VENDAL picture. Be sure to include",
    "           the filename extension if it is not .PIC. The TARGA",
    "           extension .TGA will be added to the output picture.",
    // progress
    "ZORVEL 1.0",
    "Cannot open input file",
    "Converting: ",
    "\r\n\t",
    " execution time.",
    ".pic",
    ".tga",
    // failures
    " is too long a file name.",
    "Cannot load picture file ",
    ": not a picture this program reads, or damaged.",
    ": not enough memory for the picture.",
    ": not enough memory for the screen data.",
    ": the picture could not be read.",
    ": its pixels are ",
    " bits in ",
    " plane, a colour layout this program does not convert.",
    " planes, a colour layout this program does not convert.",
    ": the picture has no pixels (a width or height of 0).",
    "Cannot create output file ",
    "Cannot write output file ",
    ": the picture is too large to convert",
    " (the partial file is removed).",
    " (the partial file could not be removed).",
    " would be replaced by its own output picture: rename it first.",
};

inline constexpr lib::StaticUnit<ZorvelInit, ZorvelBss, ZorvelText> zorvel_data{
    lib::UnitSlot::program, zorvel_detail::zorvel_initial(), zorvel_texts};

inline ZorvelInit& tables() { return zorvel_data.init(); }
inline ZorvelBss& globals() { return zorvel_data.bss(); }
inline formats::TargaHeader& targa_header() { return globals().targa_header; }
inline near_ptr text(ZorvelText t) { return zorvel_data.text(t); }
inline constexpr std::uint16_t usage_lines =
    lib::texts_from_to(ZorvelText::usage_first, ZorvelText::usage_last);
inline near_ptr usage_line(std::uint16_t i) {
  return zorvel_data.text_after(ZorvelText::usage_first, i);
}

}  // namespace zorvel
