// The Vendal picture reader (layout in formats/vendal_layout.h) and the packed-block
// expander it shares with the BSAVE reader.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace readers {

using lib::near_ptr;
using lib::segment_t;

// A new Picture, or load_failed; load_status 0, 1 (read or format failure) or 3 (no
// memory for the Picture). The handle is at the file's first byte; the caller closes it.
near_ptr load_vendal(std::uint16_t handle);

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
