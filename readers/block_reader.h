// Block pictures (layout in formats/block_layout.h): what format detection takes a file
// for when no signature claims it.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"
#include "readers/load_outcome.h"

namespace readers {

using lib::segment_t;

// The block picture at the file's first byte: a new Picture, or the failure, with
// load_status 1 (read or format failure), 3 (no memory for the Picture) or 5 (a sound
// header without pixels).
LoadOutcome load_block(std::uint16_t handle);

// Decodes the packed stream held in the first source_bytes bytes of the far block at
// `source` (the run marker first) into extra_planes + 1 planes of plane_bytes bytes each,
// the first at destination:0 and each next one at the following paragraph boundary. A
// run that crosses the end of a plane goes on at the start of the next; decoding stops
// when the last plane is full, and what the stream holds after that is not read
// (runs_past_the_planes). True when every plane was filled; false when the stream
// ended first (nothing is read past source_bytes, the planes are then only partly filled).
bool unpack_runs(segment_t source, std::uint16_t source_bytes, std::uint32_t plane_bytes,
                 segment_t destination, std::uint8_t extra_planes);

}  // namespace readers
