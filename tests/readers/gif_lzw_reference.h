// The plain form of the GIF LZW decoder, kept as the reference for the fast one.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace gif_reference {

// As readers::gif_decode_image: same arguments, results and picture.
int gif_decode_image_reference(std::uint16_t handle, lib::near_ptr picture, std::uint16_t width,
                               std::uint16_t height, bool interlaced, std::uint8_t colour_offset);

}  // namespace gif_reference
