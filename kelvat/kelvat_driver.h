// KELVAT's main: the switches, the first pass that counts every source's colours, the
// palette shared by all sources, and the second pass that writes one ".pic" per source.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace kelvat {

int kelvat_main(std::uint16_t count, lib::near_ptr vector);

// The static data KELVAT is built from: its own unit only.
lib::ProgramData program_data();

// The entry DOS starts: the library's start-up with kelvat_main.
void kelvat_entry();

}  // namespace kelvat
