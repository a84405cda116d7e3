// Host views of whole runs of emulated memory, for the loops that go over a row of
// pixels or a buffer at a time instead of calling through the machine per byte.
//
// A far block can be larger than one 64 KB segment window (a plane of a big
// picture), so a row inside it is named by the block and a 32-bit byte offset; the
// row's PC address is that offset normalised into the segment, as the PC program
// forms it: seg = block + offset / 16, off = offset % 16.
//
// The spans are for the moment of access, like every host pointer into emulated
// memory: never kept in records or in emulated memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/start/data_segment.h"

namespace lib {

struct FarAddress {
  segment_t seg;
  std::uint16_t off;  // 0 to 15
  bool operator==(const FarAddress&) const = default;
};

// The normalised address of byte `offset` of the far block at `block`. Refused (an
// emulated PC fault) when no normalised address reaches it, that is past segment
// 0xFFFF's first paragraph.
inline FarAddress far_normalise(segment_t block, std::uint32_t offset) {
  const std::uint32_t seg = std::uint32_t{block} + (offset >> 4);
  if (seg > 0xFFFF) platform::platform_fault("far address has no normalised form");
  return {static_cast<segment_t>(seg), static_cast<std::uint16_t>(offset & 15)};
}

struct FarRow {
  FarAddress at;                  // where the row starts, normalised
  std::span<std::uint8_t> bytes;  // count bytes from there
};

// `count` bytes from byte `offset` of the far block at `block`. The bytes run on in
// linear order, as a block's bytes do; from a normalised address a row of up to
// 65,520 bytes also stays inside its segment, as on the PC. A range that would
// leave the address space is refused (an emulated PC fault).
inline FarRow far_row(segment_t block, std::uint32_t offset, std::size_t count) {
  const FarAddress at = far_normalise(block, offset);
  return {at, {pc().mem.span(at.seg, at.off, count), count}};
}

// Whether `count` bytes from near address p run past the end of the data segment
// (and so, on the PC, on from offset 0).
constexpr bool near_range_wraps(near_ptr p, std::size_t count) { return count > 0x10000u - p; }

// `count` bytes from near address p. A range that runs past the end of the data
// segment would go on at DS:0000 on the PC, so it has no single span: it is refused
// (an emulated PC fault). Callers that must accept such a range test
// near_range_wraps first and split it.
inline std::span<std::uint8_t> near_span(near_ptr p, std::size_t count) {
  if (near_range_wraps(p, count)) platform::platform_fault("near range wraps the data segment");
  return {near_bytes(p, count), count};
}

}  // namespace lib
