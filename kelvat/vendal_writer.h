// The Vendal writer: one Picture with its palette block to an open file, its planes cut
// into chunks of 8,192 bytes and each chunk run-length packed into one block.
#pragma once

#include <cstdint>

#include "lib/memory/spans.h"
#include "lib/start/data_segment.h"

namespace kelvat {

using lib::near_ptr;

// The writer's status.
namespace write_status {
inline constexpr std::uint16_t ok = 0;
inline constexpr std::uint16_t write_failed = 1;  // file_write or file_write_far failed
inline constexpr std::uint16_t no_memory = 3;     // no far memory for a packing buffer
}  // namespace write_status

inline constexpr std::uint16_t vendal_chunk_bytes = 8192;

// The packing buffer for a chunk of n bytes: a block never exceeds
// n + 2 * (n / 256) + 5 bytes, which this always holds.
constexpr std::uint16_t packing_buffer_bytes(std::uint16_t n) {
  return static_cast<std::uint16_t>(n + n / 64 + 16);
}

// Palette bytes that go with a palette type: 2, 16, 16, 768, 48 for types 1 to 5,
// 0 for any other.
std::uint16_t palette_length(std::uint8_t type);

// The run marker of a chunk: the smallest byte value among those that occur least.
std::uint8_t choose_run_marker(const std::uint8_t* bytes, std::uint16_t n);

// Packs the n source bytes (1 to 8,192) into one block at destination; returns the
// block size, its 5 header bytes included.
std::uint16_t pack_block(lib::FarAddress source, lib::FarAddress destination, std::uint16_t n);

// Writes the picture: header (mode byte from save_mode_letter), palette, block count,
// packed blocks; the block count is written as 0 and corrected at the end. The file
// stays open.
std::uint16_t write_vendal(std::uint16_t handle, near_ptr picture);

}  // namespace kelvat
