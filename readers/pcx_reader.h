// The PCX reader: a run-length PCX picture of 1 to 8 bits per pixel and any number of
// planes as a Picture of the same bits and planes, the file's top line in the last
// Picture row. 16-colour pictures get the header's map as a kind-5 palette, 256-colour
// ones the default palette with the header's 16 colours in front.
#pragma once

#include <cstdint>

#include "readers/load_outcome.h"

namespace readers {

// A new Picture, or the failure, with load_status 0, 1 (read or format failure), 3 (no
// memory for the Picture) or 5 (bounds that hold no pixel). A file that ends inside its
// image gives the rows it holds, the rest 0, and the count of rows missing. The caller
// closes the file.
LoadOutcome load_pcx(std::uint16_t handle);

}  // namespace readers
