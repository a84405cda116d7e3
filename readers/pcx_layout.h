// The 128-byte PCX header as it lies on disk (little-endian words). The reader reads
// its first 72 bytes and uses manufacturer, encoding, bits, the bounds, the 16-colour
// map, planes and bytes per line; the image data start at offset 128.
//
// A file of version 5 or later with one plane of 8 bits may end in its 256-colour
// palette: the marker byte 0x0C, then 256 x (red, green, blue), 8 bits each.
//
// Each scan line, top line first, is one run-length stream of planes x bytes-per-line
// bytes: plane 0's part, then plane 1's, ... A byte 0xC0-0xFF is a run header (count
// in its low 6 bits) followed by the value; any other byte stands for itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/start/near_access.h"

namespace readers {

using lib::Le16;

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

}  // namespace readers
