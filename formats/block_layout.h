// Block pictures: an 11-byte header and the planes as they are (form A), or a 12-byte
// header whose byte 10 is 0xFF and one run-length stream over all planes (form B).
//
//   0  total length (header + data), not 0     8  y origin
//   2  width, not 0                            10 form A: plane info; form B: 0xFF
//   4  height, not 0                           11 form B: plane info
//   6  x origin
//
// Plane info: bits 0-3 bits per pixel, bits 4-7 planes - 1; planes x bits is 1 to 8.
// Form A: each plane is height rows of (bits x width + 7) / 8 bytes, and the data are
// exactly the planes. Form B: the run marker byte, then items in the coding of Vendal
// packed blocks (formats/vendal_layout.h) that fill plane after plane; a run may cross
// from one plane into the next.
//
// A block picture has no signature: it is what a file is taken for when it starts
// with none of the Vendal, BSAVE and PCX signatures.
//
// Tolerated when read:
//   runs_past_the_planes    form B: the bytes of the stream after the last plane is full
//                           are not read
// The record is a byte-aligned view of the file bytes; words are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/memory.h"

namespace formats {

// Both forms' header as it is read: twelve bytes, the last one the first data byte in
// form A.
struct BlockPictureHeader {
  platform::Le16 total_length;
  platform::Le16 width;
  platform::Le16 height;
  platform::Le16 x_origin;
  platform::Le16 y_origin;
  std::uint8_t plane_info;         // form B: block_pack_mark
  std::uint8_t packed_plane_info;  // form B only; form A: the first data byte
};
static_assert(sizeof(BlockPictureHeader) == 12);
static_assert(offsetof(BlockPictureHeader, total_length) == 0 &&
              offsetof(BlockPictureHeader, width) == 2 &&
              offsetof(BlockPictureHeader, height) == 4 &&
              offsetof(BlockPictureHeader, x_origin) == 6 &&
              offsetof(BlockPictureHeader, y_origin) == 8 &&
              offsetof(BlockPictureHeader, plane_info) == 10 &&
              offsetof(BlockPictureHeader, packed_plane_info) == 11);

inline constexpr std::uint8_t block_pack_mark = 0xFF;
inline constexpr std::uint16_t block_plain_header_size = 11;
inline constexpr std::uint16_t block_packed_header_size = 12;
// planes x bits per pixel: what one Picture pixel can hold.
inline constexpr unsigned block_max_pixel_bits = 8;

}  // namespace formats
