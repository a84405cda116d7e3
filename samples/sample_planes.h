// Plane bytes of a picture drawn by a function of the pixel position, as Vendal, block
// and BSAVE pictures and the Picture record store them: each plane holds one bit field
// of every pixel value (plane 0 the lowest), its rows (width x bits + 7) / 8 bytes
// long, the first pixel in the high bits of a byte, and a field of 3, 5, 6 or 7 bits
// going on into the next byte where it does not fit. Plain C++, no test framework.
#pragma once

#include <cstdint>
#include <vector>

namespace samples {

// count planes of bits-bit fields for a picture whose value at (x, y) is value(x, y);
// row y of each plane comes y rows after its start.
template <typename F>
std::vector<std::vector<std::uint8_t>> drawn_planes(unsigned width, unsigned height, unsigned bits,
                                                    unsigned count, F value) {
  const unsigned row = (width * bits + 7) / 8;
  std::vector<std::vector<std::uint8_t>> out(count, std::vector<std::uint8_t>(row * height, 0));
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      const unsigned v = value(x, y);
      for (unsigned p = 0; p < count; ++p) {
        const unsigned field = (v >> (p * bits)) & ((1u << bits) - 1);
        // Bit by bit, most significant first, so that a field may straddle two bytes.
        for (unsigned j = 0; j < bits; ++j) {
          const unsigned at = x * bits + j;
          if ((field >> (bits - 1 - j)) & 1)
            out[p][y * row + at / 8] |= static_cast<std::uint8_t>(0x80 >> (at % 8));
        }
      }
    }
  return out;
}

}  // namespace samples
