// What the readers share: exact reads into far memory at a 32-bit offset into a block
// (planes larger than one 64 KB window included), moving the file position back after
// a look at the next bytes, and the geometry of a Picture's planes worked out without
// 16-bit wrap-around.
#pragma once

#include <cstdint>

#include "lib/picture/picture.h"
#include "lib/start/data_segment.h"

namespace readers {

using lib::near_ptr;
using lib::segment_t;

// Largest piece of one far read: a piece starts less than 16 bytes past a paragraph
// boundary, so it always stays inside the segment window it starts in.
inline constexpr std::uint16_t far_read_piece = 8192;

// Reads exactly count bytes to byte `offset` of the far block at `block`, in pieces of
// at most far_read_piece bytes at normalised addresses. 0 when all arrived, 1 otherwise
// (as file_read_far).
int read_far_bytes(std::uint16_t handle, segment_t block, std::uint32_t offset,
                   std::uint32_t count);

// Moves the file position back by `bytes` from where it is; 0 on success, 1 on failure.
int seek_back(std::uint16_t handle, std::uint16_t bytes);

// Bytes of one plane row and of one plane, in 32 bits: an 8-bit row wider than 8,191
// pixels must not wrap into a short plane.
constexpr std::uint32_t plane_row_bytes(std::uint16_t width, std::uint8_t bits) {
  return (std::uint32_t{width} * bits + 7) / 8;
}
constexpr std::uint32_t plane_bytes(std::uint16_t width, std::uint16_t height, std::uint8_t bits) {
  return plane_row_bytes(width, bits) * height;
}

// Whether every plane of the picture has room for `bytes` bytes. A picture whose record
// was sized from a wrapped row count has less room than its file fills; the readers
// then refuse it rather than write past its block.
inline bool planes_hold(const lib::Picture& picture, std::uint32_t bytes) {
  return std::uint32_t{picture.plane_paras} * 16 >= bytes;
}

// The segment of plane k.
inline segment_t plane_segment(const lib::Picture& picture, std::uint32_t k) {
  return static_cast<segment_t>(picture.data_seg + k * picture.plane_paras);
}

}  // namespace readers
