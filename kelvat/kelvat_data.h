// KELVAT's static data: the run settings (initialised), its texts, and the buffers the
// two passes keep as globals (zero-initialised). Everything lives in the emulated data
// segment, so a fresh run starts with the defaults and empty buffers.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "formats/targa_layout.h"
#include "lib/start/static_data.h"

namespace kelvat {

using lib::Le16;
using lib::near_ptr;

// The run settings, with their values before any switch is read.
struct KelvatInit {
  Le16 begin_colour;   // palette index of the first chosen colour
  Le16 colour_count;   // palette entries filled with chosen colours
  Le16 combine_range;  // signed; 0 turns combining off
  Le16 video_letter;   // 'L', 'M' or 'G'
  Le16 mode_colours;   // 256 for 'L', 16 for 'M' and 'G'
};
static_assert(sizeof(KelvatInit) == 10);

constexpr KelvatInit kelvat_initial() {
  KelvatInit d{};
  d.begin_colour = 16;
  d.colour_count = 240;
  d.combine_range = 1;
  d.video_letter = 'L';
  d.mode_colours = 256;
  return d;
}

// Room for a source or output name with its extension and the NUL.
inline constexpr std::uint16_t name_buffer_size = 64;
// The longest source name as typed that still takes an added ".icb", ".tga" or ".pic".
inline constexpr std::uint16_t longest_source_name = name_buffer_size - 1 - 4;

struct KelvatBss {
  formats::TargaHeader targa_header;   // the header of the source being read
  Le16 save_mode_letter;               // low byte goes into the Vendal header's mode byte
  char source_name[name_buffer_size];  // the name a source was opened under
  char output_name[name_buffer_size];  // the name of the picture being written
};
static_assert(sizeof(KelvatBss) == formats::targa_header_size + 2 + 2 * name_buffer_size);

// The texts: the usage lines in order, then the progress lines and messages.
enum class KelvatText : std::uint8_t {
  usage_first,
  usage_last = usage_first + 28,
  banner,
  generating_frequency_table,
  name_before,
  name_after,
  total_colors,
  sorting_for_combine,
  combining,
  total_after_combining,
  colors_merged,
  matching_ega,
  sorting_list_of,
  colors,
  generating_palette,
  generating_convert_table,
  converting_pictures,
  time_before,
  execution_time,
  not_valid_video_mode,
  cannot_open_input,
  two_line_ends,
  not_targa,
  extension_icb,
  extension_tga,
  extension_pic,
  // Messages for what the converter refuses rather than reading or writing wrongly.
  damaged_source,
  empty_source,
  name_too_long,
  begin_too_high,
  no_colours,
  cannot_create_output,
  cannot_write_output,
  no_memory_to_pack,
  output_removed,
  output_not_removed,
  replaced_by_output,
  count_
};

inline constexpr std::size_t kelvat_text_count = static_cast<std::size_t>(KelvatText::count_);

inline constexpr std::array<std::string_view, kelvat_text_count> kelvat_texts{
    // usage
    "",
    "KELVAT - AT&T ICB/Targa 16 Picture to Vendal Picture Converter",
    "         Version 1.0",
    "",
    "To use this utility, execute the following command:",
    "",
    "KELVAT {/s /b:begcolor /n:colorcnt /c:combine /v:video} source",
    "",
    "The parameters are as follows:",
    "",
    "/s          - Silent operation",
    "",
    "/b:begcolor - The beginning color. Default is 16 to skip first 16.",
    "",
    "/n:colorcnt - The number of colors to use in converting. Default is 240",
    "",
    "/c:combine  - The range of colors to combine for a wider range of colors in",
    "              the output picture. Default is 1.",
    "",
    "/v:video    - Video mode of the picture to produce. Default is L. Valid",
    "              video modes are:",
    "",
    "              'L'   256 color analog mode (VGA)",
    "              'M'    16 color analog mode (VGA)",
    "              'G'    16 color digital mode (EGA)",
    "",
    "source      - the name of the TARGA picture. Be sure to include the filename",
    "              extension if it is not .TGA or .ICB, .PIC will be added to the",
    "              output picture filename.",
    // progress
    "KELVAT 1.0",
    "generating frequency table",
    " ",
    ",",
    " total colors",
    "\r\nsorting color list for combine",
    "\r\ncombining color list",
    " total colors after combining ",
    " colors ",
    "\r\nmatching with EGA palette",
    "\r\nsorting color list of ",
    " colors",
    "\r\ngenerating color palette",
    "\r\ngenerating convert table",
    "\r\nconverting picture files",
    "\r\n\r\n\t",
    " execution time\r\n",
    // failures
    "Not a valid video mode",
    "Cannot open input file",
    "\r\n\r\n",
    "is not a TARGA or ICB 16 bit uncompressed file.",
    ".icb",
    ".tga",
    ".pic",
    " is damaged: the file ends before all of its pixels are read.",
    " has no pixels: its width or height is 0.",
    " is too long a file name.",
    "The beginning color (/b:) must be below the number of colors of the video mode.",
    "The number of colors (/n:) must be at least 1.",
    "Cannot create output file ",
    "Cannot write output file ",
    "Not enough memory to pack output file ",
    " (the partial file is removed).",
    " (the partial file could not be removed).",
    " would be replaced by its own output picture: rename it first.",
};

// The lines on standard error after a source of another image type is refused: the
// name and the type, then one command per tool that writes, from a PNG, an uncompressed
// 24-bit file the right way up, each checked against its tool on Debian 12. Each tool
// needs its own words: ffmpeg packs its Targa files unless given -rle 0; ImageMagick 6
// (Debian 12 has 6.9.11) stores the rows top row first yet leaves the descriptor's
// origin at the bottom left, so that every reader (this one too) shows its picture
// upside down, unless -orient TopLeft makes the descriptor say what the rows are.
// Host text for the Linux user, not part of the PC's data segment.
inline constexpr std::string_view type_hint_not_read =
    " is not read, only uncompressed true colour (type 2); each of these writes such a "
    "file from a PNG:";
inline constexpr std::string_view type_hint_commands[] = {
    "  `convert in.png -orient TopLeft -type TrueColor -compress none out.tga` (ImageMagick; "
    "without -orient TopLeft ImageMagick 6 stores the rows top first under a bottom-left "
    "origin, and the picture comes out upside down)",
    "  `gm convert in.png -type TrueColor out.tga` (GraphicsMagick)",
    "  `pngtopam in.png | pamtotga -rgb -norle > out.tga` (netpbm)",
    "  `ffmpeg -i in.png -pix_fmt bgr24 -rle 0 out.tga` (ffmpeg; without -rle 0 it packs the "
    "file)",
};

inline constexpr lib::StaticUnit<KelvatInit, KelvatBss, kelvat_text_count> kelvat_data{
    lib::UnitSlot::program, kelvat_initial(), kelvat_texts};

inline KelvatInit& settings() { return kelvat_data.init(); }
inline KelvatBss& globals() { return kelvat_data.bss(); }
inline formats::TargaHeader& targa_header() { return globals().targa_header; }
inline Le16& save_mode_letter() { return globals().save_mode_letter; }
inline near_ptr text(KelvatText t) { return kelvat_data.text(t); }
inline near_ptr usage_line(std::uint16_t i) {
  return kelvat_data.text(
      static_cast<KelvatText>(static_cast<std::uint16_t>(KelvatText::usage_first) + i));
}
inline constexpr std::uint16_t usage_lines = 29;
static_assert(static_cast<std::uint16_t>(KelvatText::usage_last) + 1 ==
              static_cast<std::uint16_t>(KelvatText::usage_first) + usage_lines);

}  // namespace kelvat
