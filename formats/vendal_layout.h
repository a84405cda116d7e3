// The Vendal picture file (".pic"), as ZORVEL reads it and KELVAT writes it.
//
//   0  magic 0x1234 (34 12)          11  palette flag 0xFF
//   2  width                         12  video mode letter
//   4  height                        13  palette type (the low byte is the PaletteInfo kind)
//   6  x offset                      15  palette length N
//   8  y offset                      17  N palette bytes
//  10  plane info: bits 0-3 bits per pixel, bits 4-7 planes - 1
//  17+N  block count: 0 = the planes follow unpacked, else that many packed blocks
//  19+N  pixel data: plane 0 first, each plane height rows of (bits * width + 7) / 8
//        bytes, bottom row first; a packed block never carries bytes of two planes.
//
// The palette type and data are a PaletteInfo block's kind and payload: the types and
// their lengths are the palette kinds of lib/picture/picture.h, defined there once (a
// layout here uses platform/ alone; the readers and KELVAT, which use this one, take
// lib/ too).
//
// Packed block: block size (these 5 bytes included), unpacked size, run marker, then
// the packed bytes. A byte other than the marker is a literal; the marker is followed by
// a count byte (1-255) and the value, or by 0, a 16-bit count and the value. A literal
// equal to the marker is written as a run of one.
// All words are little-endian; the records are byte-aligned views of the file bytes.
//
// Tolerated when read:
//   palette_as_given   a palette of any type and any length, kept as the file gives it
//                      (one shorter than its kind's payload is completed with black)
//   long_run_of_zero   a long run of count 0 gives nothing (readers/run_items.h)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/memory.h"

namespace formats {

using platform::Le16;

struct VendalHeader {
  Le16 magic;
  Le16 width;
  Le16 height;
  Le16 x_offset;
  Le16 y_offset;
  std::uint8_t plane_info;
  std::uint8_t palette_flag;
  std::uint8_t video_mode;
  Le16 palette_type;
  Le16 palette_length;
};
static_assert(sizeof(VendalHeader) == 17);
static_assert(offsetof(VendalHeader, magic) == 0 && offsetof(VendalHeader, width) == 2 &&
              offsetof(VendalHeader, height) == 4 && offsetof(VendalHeader, x_offset) == 6 &&
              offsetof(VendalHeader, y_offset) == 8 && offsetof(VendalHeader, plane_info) == 10 &&
              offsetof(VendalHeader, palette_flag) == 11 &&
              offsetof(VendalHeader, video_mode) == 12 &&
              offsetof(VendalHeader, palette_type) == 13 &&
              offsetof(VendalHeader, palette_length) == 15);

// The word between the palette and the pixel data.
struct VendalBlockCount {
  Le16 block_count;
};
static_assert(sizeof(VendalBlockCount) == 2);

struct PackedBlockHeader {
  Le16 block_size;     // the whole block, header included
  Le16 unpacked_size;  // bytes the block expands to
  std::uint8_t run_marker;
};
static_assert(sizeof(PackedBlockHeader) == 5);
static_assert(offsetof(PackedBlockHeader, block_size) == 0 &&
              offsetof(PackedBlockHeader, unpacked_size) == 2 &&
              offsetof(PackedBlockHeader, run_marker) == 4);

inline constexpr std::uint16_t vendal_magic = 0x1234;
inline constexpr std::uint8_t vendal_magic_low = 0x34;
inline constexpr std::uint8_t vendal_magic_high = 0x12;
inline constexpr std::uint8_t vendal_palette_flag = 0xFF;
inline constexpr std::uint16_t vendal_header_size = sizeof(VendalHeader);
inline constexpr std::uint16_t packed_block_header_size = sizeof(PackedBlockHeader);

// Whether a file's first bytes are a Vendal picture's: the magic and the palette flag.
constexpr bool is_vendal(std::span<const std::uint8_t> first) {
  return first.size() >= 12 && first[0] == vendal_magic_low && first[1] == vendal_magic_high &&
         first[11] == vendal_palette_flag;
}

// A block's expansion starts less than 16 bytes past a paragraph boundary, so at most
// 65,520 unpacked bytes stay inside one 64 KB segment window.
inline constexpr std::uint16_t max_unpacked_block = 65520;
// A count byte of 0 after the marker announces a 16-bit count.
inline constexpr std::uint8_t long_run_escape = 0;
inline constexpr std::uint8_t max_short_run = 255;

// Plane info byte: bits per pixel in the low nibble, planes - 1 in the high one.
constexpr std::uint8_t plane_info_bits(std::uint8_t plane_info) { return plane_info & 0x0F; }
constexpr std::uint8_t plane_info_extra_planes(std::uint8_t plane_info) {
  return static_cast<std::uint8_t>(plane_info >> 4);
}
constexpr std::uint8_t make_plane_info(std::uint8_t bits, std::uint8_t extra_planes) {
  return static_cast<std::uint8_t>((extra_planes << 4) | (bits & 0x0F));
}

}  // namespace formats
