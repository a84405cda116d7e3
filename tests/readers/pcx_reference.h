// The plain form of the PCX reader, kept as the reference for the fast one.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace pcx_reference {

// As readers::load_pcx.
lib::near_ptr load_pcx_reference(std::uint16_t handle);

}  // namespace pcx_reference
