// What the GIF reader keeps between its routines for the length of one load: the
// colour offset of the colour map read last, which the LZW decoder adds to every
// pixel. It lives in the readers' zero-initialised record, so every run starts at 0.
#pragma once

#include <cstdint>

namespace readers {

struct GifState {
  // (256 - N) mod 256 for the last colour map of N colours; 0 when the file has none.
  std::uint8_t colour_offset;
};
static_assert(sizeof(GifState) == 1);

}  // namespace readers
