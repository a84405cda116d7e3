// The BSAVE screen image reader (layout in formats/bsave_layout.h).
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace readers {

using lib::near_ptr;

// A new Picture, or load_failed; load_status 0, 1 (read or format failure, a data size
// of no known screen), 3 (no memory for the Picture) or 4 (no far memory for the screen
// data). The handle is at the file's first byte.
near_ptr load_bsave(std::uint16_t handle);

}  // namespace readers
