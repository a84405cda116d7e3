// The PCX file as the reader takes it (little-endian words):
//
//   0   manufacturer 0x0A          16  16-colour map, 16 x (red, green, blue), 8 bits each
//   1   version                    64  reserved
//   2   encoding 1 (run-length)    65  planes
//   3   bits per pixel per plane   66  bytes per plane line
//   4   x min, y min               68  palette kind
//   8   x max, y max               70  screen width, height
//   12  horizontal, vertical dpi   74  filler up to 128
//   128 the image data; width = x max - x min + 1, height = y max - y min + 1
//
// The reader reads the first 72 bytes (pcx_header_read) and uses manufacturer, encoding,
// bits, the bounds, the 16-colour map, planes and bytes per line.
//
// A file of version 5 or later with one plane of 8 bits may end in its 256-colour
// palette: the marker byte 0x0C, then 256 x (red, green, blue), 8 bits each.
//
// Each scan line, top line first, is one run-length stream of planes x bytes-per-line
// bytes: plane 0's part, then plane 1's, ... A byte 0xC0-0xFF is a run header (count
// in its low 6 bits) followed by the value; any other byte stands for itself.
//
// Tolerated when read (each name is declared where it is handled):
//   pcx_detect_max_version    any version byte up to 0x10 at detection; the reader looks
//                             at it only for the end palette (below)
//   pcx_plane_line_holds_row  more bytes per plane line than a row takes (below)
//   run_cut_at_line_end       a run that reaches past its line's end gives only what fits
//                             (readers/pcx_lines.cpp)
//   run_of_zero               a run header of count 0 gives nothing (readers/pcx_lines.cpp)
//   end_palette_unmarked      no 0x0C before the last 768 bytes: the header's map is used
//                             (readers/pcx_reader.cpp)
//   header_colours_of_four_unused  a 4-colour file's header colours are not its palette:
//                             the CGA's colours stand, and the driver says so
//   file_ends_inside_image    the rest of the line and every line after it are 0, and the
//                             rows are reported missing (readers/pcx_reader.cpp)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/memory.h"

namespace formats {

using platform::Le16;

struct PcxHeader {
  std::uint8_t manufacturer;  // 0x0A
  std::uint8_t version;
  std::uint8_t encoding;  // 1: run-length
  std::uint8_t bits;      // per pixel within one plane
  Le16 xmin, ymin, xmax, ymax;
  Le16 h_resolution, v_resolution;
  std::uint8_t colour_map[48];  // 16 x (red, green, blue), 8 bits each
  std::uint8_t reserved;
  std::uint8_t planes;
  Le16 bytes_per_line;  // one plane's part of a scan line
  Le16 palette_kind;
  Le16 screen_width;
  Le16 screen_height;
  std::uint8_t filler[54];
};
static_assert(sizeof(PcxHeader) == 128);
static_assert(offsetof(PcxHeader, encoding) == 2 && offsetof(PcxHeader, bits) == 3 &&
              offsetof(PcxHeader, xmin) == 4 && offsetof(PcxHeader, ymin) == 6 &&
              offsetof(PcxHeader, xmax) == 8 && offsetof(PcxHeader, ymax) == 10 &&
              offsetof(PcxHeader, colour_map) == 16 && offsetof(PcxHeader, planes) == 65 &&
              offsetof(PcxHeader, bytes_per_line) == 66 && offsetof(PcxHeader, screen_width) == 70);

inline constexpr std::uint8_t pcx_manufacturer = 0x0A;
inline constexpr std::uint8_t pcx_run_length = 1;
inline constexpr std::uint16_t pcx_header_read = 72;  // the bytes the reader looks at
inline constexpr std::uint16_t pcx_data_start = sizeof(PcxHeader);
inline constexpr std::uint8_t pcx_run_mark = 0xC0;
inline constexpr std::uint8_t pcx_count_mask = 0x3F;
inline constexpr std::uint8_t pcx_end_palette_version = 5;
inline constexpr std::uint8_t pcx_end_palette_mark = 0x0C;
inline constexpr std::uint16_t pcx_end_palette_bytes = 1 + 768;  // the marker and the entries
inline constexpr std::uint8_t pcx_max_bits = 8;                  // per pixel within one plane

// Quirk: the version says which program wrote the file, not how its data are coded.
//
// Detection takes version bytes up to 0x10 for PCX, past the published 0-5, so that a
// writer's odd version byte does not turn a PCX file into a block picture.
inline constexpr std::uint8_t pcx_detect_max_version = 0x10;

// Whether a file's first bytes are a PCX picture's: the manufacturer, a version byte
// detection takes, run-length encoding and 1 to 8 bits per pixel.
constexpr bool is_pcx(std::span<const std::uint8_t> first) {
  return first.size() >= 4 && first[0] == pcx_manufacturer && first[1] <= pcx_detect_max_version &&
         first[2] == pcx_run_length && first[3] >= 1 && first[3] <= pcx_max_bits;
}

// Quirk: writers pad each plane line to an even length, as the format recommends.
//
// Whether a plane line of bytes_per_line holds a picture row of row_bytes: a longer line
// (some writers pad further) is accepted and its bytes past the row are dropped; a
// shorter one could not fill the row.
constexpr bool pcx_plane_line_holds_row(std::uint32_t bytes_per_line, std::uint32_t row_bytes) {
  return bytes_per_line >= row_bytes;
}

}  // namespace formats
