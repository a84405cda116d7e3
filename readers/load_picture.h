// Format detection: the file's first bytes choose the reader.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace readers {

using lib::near_ptr;

// "GIF" goes to the GIF reader; everything else to load_block, which tells Vendal,
// BSAVE, PCX and block pictures apart by their first 12 bytes. A new Picture or
// load_failed, with load_status set; the file position is left wherever the reader
// left it.
near_ptr load_picture(std::uint16_t handle);

}  // namespace readers
