// The plain form of the GIF LZW decoder, kept as the reference for the fast one: its
// own decoding loop in the frame both decoders share (readers/gif_input.h).
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"
#include "readers/gif_input.h"

namespace gif_reference {

// The plain decoding loop (a readers::gif_input::DecodeLoop).
readers::GifResult decode_codes_plain(readers::gif_input::CodeInput& in, std::uint32_t min_size,
                                      readers::gif_input::RowCursor& rows, std::uint8_t offset);

// As readers::gif_decode_image: same arguments, results and picture.
inline readers::GifDecoded gif_decode_image_reference(std::uint16_t handle, lib::near_ptr picture,
                                                      std::uint16_t width, std::uint16_t height,
                                                      bool interlaced, std::uint8_t colour_offset) {
  return readers::gif_input::decode_image_with(decode_codes_plain, handle, picture, width, height,
                                               interlaced, colour_offset);
}

}  // namespace gif_reference
