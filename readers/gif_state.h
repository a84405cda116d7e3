// What the GIF reader keeps between its routines for the length of one load: the
// colour offset of the colour map read last, which the LZW decoder adds to every
// pixel, and where the decoder left the file, so that the reader can tell whether a
// further image follows. It lives in the readers' zero-initialised record, so every
// run starts at 0.
#pragma once

#include <cstdint>

#include "lib/start/near_access.h"

namespace readers {

struct GifState {
  // (256 - N) mod 256 for the last colour map of N colours; 0 when the file has none.
  std::uint8_t colour_offset;
  // 1 when the decoder read the image's zero-length sub-block; then data_left is the
  // bytes it read beyond it, else the bytes of the current sub-block still unread.
  std::uint8_t data_ended;
  lib::Le16 data_left;
};
static_assert(sizeof(GifState) == 4);

}  // namespace readers
