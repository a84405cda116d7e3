// The highest far block the program was given in this run. The far allocator hands
// out blocks through five entry points; the fuzz executables are linked with
// --wrap for each of them (the list in far_wraps.inc), so every block a
// reader, a driver or the picture layer takes passes through here on its way out.
// A block taken, written and released leaves no trace in the chain afterwards, so
// this is the only way to tell far memory that was never anybody's from memory that
// was.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace fuzz_pc {

// The paragraph after the highest block handed out since the last reset (0: none).
std::uint32_t far_high_water();
void reset_far_high_water();

}  // namespace fuzz_pc
