// The PCX reader: a run-length PCX picture of 1 to 8 bits per pixel and any number of
// planes as a Picture of the same bits and planes, the file's top line in the last
// Picture row. 16-colour pictures get the header's map as a kind-5 palette, 256-colour
// ones the default palette with the header's 16 colours in front.
#pragma once

#include <cstdint>

#include "lib/start/near_access.h"

namespace readers {

// A new Picture, or load_failed; sets load_status (0, 1 read or format failure, 3 no
// memory for the Picture). The caller closes the file.
lib::near_ptr load_pcx(std::uint16_t handle);

}  // namespace readers
