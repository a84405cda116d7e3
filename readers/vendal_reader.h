// The Vendal picture reader (layout in formats/vendal_layout.h).
#pragma once

#include <cstdint>

#include "readers/load_outcome.h"

namespace readers {

// A new Picture, or the failure, with load_status 0, 1 (read or format failure), 3 (no
// memory for the Picture) or 5 (a width or height of 0). The handle is at the file's
// first byte; the caller closes it.
LoadOutcome load_vendal(std::uint16_t handle);

}  // namespace readers
