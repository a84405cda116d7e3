// The PCX line decoder in its plain form, one byte at a time: the reference that the
// sameness test holds both forms of the reader's decoder to.
#pragma once

#include <cstdint>

#include "readers/pcx_lines.h"

namespace pcx_reference {

// As readers::decode_pcx_line.
readers::PcxLine decode_line(const std::uint8_t* window, std::uint32_t available, bool window_full,
                             std::uint8_t* line, std::uint32_t length, std::uint32_t& consumed);

}  // namespace pcx_reference
