// Packed blocks: the run-length blocks of Vendal pictures (layout in
// formats/vendal_layout.h), which BSAVE screen images reuse. Each block has a 5-byte
// header (block size, unpacked size, run marker) and items in the coding of
// readers/run_items.h.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace readers {

using lib::segment_t;

struct BlockExpansion {
  std::uint16_t unpacked_size;  // what the block's header announces
  std::uint32_t stored;         // bytes written to the destination
  // The packed bytes are whole items that expand to exactly unpacked_size bytes, and
  // those fit the room the caller gave.
  bool exact;
};

// Expands the packed block held in the first source_bytes bytes of the far block at
// `source` (its 5-byte header first) to byte `offset` of the far block at `destination`.
// Nothing is read past the block's size or past source_bytes, and nothing is written
// past min(unpacked size, room) bytes from the destination.
BlockExpansion unpack_block(segment_t source, std::uint16_t source_bytes, segment_t destination,
                            std::uint32_t offset, std::uint32_t room);

}  // namespace readers
