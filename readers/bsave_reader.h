// The BSAVE screen image reader (layout in formats/bsave_layout.h).
#pragma once

#include <cstdint>

#include "readers/load_outcome.h"

namespace readers {

// A new Picture, or the failure, with load_status 0, 1 (read or format failure, a data
// size of no known screen), 3 (no memory for the Picture) or 4 (no far memory for the
// screen data). The handle is at the file's first byte.
LoadOutcome load_bsave(std::uint16_t handle);

}  // namespace readers
