// The GIF reader: the first image of a GIF file as a 256-colour Picture. A colour map
// of N colours lies at the top of the palette (entries 256 - N to 255) over the
// default palette, and every pixel is raised by 256 - N as it is stored.
#pragma once

#include <cstdint>

#include "lib/start/near_access.h"
#include "readers/load_outcome.h"
#include "readers/reader_data.h"

namespace readers {

// (256 - N) mod 256 for the colour map read last in this load; 0 without one.
inline std::uint8_t& gif_colour_offset() { return readers_data.bss().gif.colour_offset; }

// A new Picture, or the failure, with load_status 0, 1 (read or format failure), 3 (no
// memory for the Picture or the decoder's work block) or 5 (an image of width or height
// 0). The outcome also says whether further images follow the first, which alone is
// read. The caller closes the file.
LoadOutcome load_gif(std::uint16_t handle);

// Reads a colour map of 2 << size_field colours from the file into a new 769-byte
// kind-4 palette block, after releasing `current`; sets gif_colour_offset. A map that
// cannot be read in full gives 0 (no palette) and releases the new block.
near_ptr gif_read_colour_map(std::uint8_t size_field, std::uint16_t handle, near_ptr current);

}  // namespace readers
