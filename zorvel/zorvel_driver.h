// ZORVEL's main: the switch, then each source opened, loaded by its first bytes,
// closed, and written beside it as a 16-bit Targa file, one at a time.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace zorvel {

int zorvel_main(std::uint16_t count, lib::near_ptr vector);

// Opens a source for reading (with ".pic" added when its file-name part has no '.')
// and announces it; ends the run when it cannot be opened or its name is too long.
std::uint16_t open_input_file(lib::near_ptr name);

// The output name for a source name as typed: cut at the first '.' of its file-name
// part, then ".tga"; false, with nothing written, when that does not fit the buffer.
bool output_name_for(lib::near_ptr destination, lib::near_ptr name);

// The static data ZORVEL is built from: the graphics kernel, the readers, its own.
lib::ProgramData program_data();

// The entry DOS starts: the library's start-up with zorvel_main.
void zorvel_entry();

}  // namespace zorvel
