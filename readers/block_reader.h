// Block pictures: an 11-byte header and the planes as they are (form A), or a 12-byte
// header whose byte 10 is 0xFF and one run-length stream over all planes (form B).
// load_block is also the second stage of format detection: it looks for the Vendal,
// BSAVE and PCX signatures first and takes what matches none for a block picture.
//
//   0  total length (header + data), not 0     8  y origin
//   2  width, not 0                            10 form A: plane info; form B: 0xFF
//   4  height, not 0                           11 form B: plane info
//   6  x origin
// Plane info: bits 0-3 bits per pixel, bits 4-7 planes - 1; planes x bits is 1 to 8.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"
#include "platform/memory.h"

namespace readers {

using lib::near_ptr;
using lib::segment_t;

struct BlockHeader {
  platform::Le16 total_length;
  platform::Le16 width;
  platform::Le16 height;
  platform::Le16 x_origin;
  platform::Le16 y_origin;
  std::uint8_t plane_info;         // form B: pack_mark
  std::uint8_t packed_plane_info;  // form B only; form A: the first data byte
};
static_assert(sizeof(BlockHeader) == 12);
static_assert(offsetof(BlockHeader, total_length) == 0 && offsetof(BlockHeader, width) == 2 &&
              offsetof(BlockHeader, height) == 4 && offsetof(BlockHeader, x_origin) == 6 &&
              offsetof(BlockHeader, y_origin) == 8 && offsetof(BlockHeader, plane_info) == 10 &&
              offsetof(BlockHeader, packed_plane_info) == 11);

inline constexpr std::uint8_t block_pack_mark = 0xFF;
inline constexpr std::uint16_t block_plain_header_size = 11;
inline constexpr std::uint16_t block_packed_header_size = 12;

// A new Picture, or load_failed with load_status 1 (read or format failure) or 3 (no
// memory for the Picture). The handle is at the file's first byte.
near_ptr load_block(std::uint16_t handle);

// Decodes the packed stream held in the first source_bytes bytes of the far block at
// `source` (the run marker first) into extra_planes + 1 planes of plane_bytes bytes each,
// the first at destination:0 and each next one at the following paragraph boundary. A
// run that crosses the end of a plane goes on at the start of the next; decoding stops
// when the last plane is full. True when every plane was filled; false when the stream
// ended first (nothing is read past source_bytes, the planes are then only partly filled).
bool unpack_runs(segment_t source, std::uint16_t source_bytes, std::uint32_t plane_bytes,
                 segment_t destination, std::uint8_t extra_planes);

}  // namespace readers
