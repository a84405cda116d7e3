// The second pass for one source: read it again and convert its pixels through the
// convert table into a new Picture of the video mode, lending it the palette block.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace kelvat {

// Prints " ", the name opened and ","; refuses a source that ends early.
lib::near_ptr convert_source(lib::near_ptr name, char video_letter, lib::near_ptr palette_block,
                             lib::near_ptr convert_table);

}  // namespace kelvat
