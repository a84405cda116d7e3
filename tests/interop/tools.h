// The third-party image tools the interop tests run (ImageMagick, GraphicsMagick,
// giflib's tools, netpbm, ffmpeg): which are installed, running one in a directory,
// PPM images in and out, and the colour rules that carry an 8-bit component of a
// palette to the 5 bits of a Targa pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/netpbm.h"

namespace interop {

using netpbm::Ppm;

// The command that runs ImageMagick's convert, "" when it is not installed (a "convert"
// that is not ImageMagick's does not count).
std::string imagemagick();
// "gm" when GraphicsMagick is installed, else "".
std::string graphicsmagick();
bool installed(const std::string& tool);

// Runs a shell command in dir, its output discarded; true when it exits with 0.
bool run_in(const std::string& dir, const std::string& command);

// An 8-bit palette component as the readers keep it (6 bits) and as ZORVEL turns that
// into the 5 bits of a Targa pixel: (c >> 2), then (c6 + 1) / 2, at most 31.
constexpr unsigned six_bits(unsigned c8) { return c8 >> 2; }
constexpr unsigned five_from_six(unsigned c6) { return (c6 + 1) / 2 > 31 ? 31 : (c6 + 1) / 2; }
constexpr unsigned five_from_eight(unsigned c8) { return five_from_six(six_bits(c8)); }
// A 5-bit component that a decoder scaled to 8 bits, back to 5 bits (both the
// bit-copying and the multiplying scale come back to the same value).
constexpr unsigned five_from_decoded(unsigned c8) { return (c8 * 31 + 127) / 255; }

constexpr unsigned tga_colour(unsigned r, unsigned g, unsigned b) {
  return (r << 10) | (g << 5) | b;
}

// A PPM of width x height whose pixel (x, y) is f(x, y) as 0xRRGGBB, top row first.
template <typename F>
Ppm drawn(unsigned width, unsigned height, F f) {
  Ppm p{width, height, {}};
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      const std::uint32_t c = f(x, y);
      p.rgb.push_back(static_cast<std::uint8_t>(c >> 16));
      p.rgb.push_back(static_cast<std::uint8_t>(c >> 8));
      p.rgb.push_back(static_cast<std::uint8_t>(c));
    }
  return p;
}

// The 15-bit colours of a 16-bit Targa file's pixels, bit 15 dropped, in the order the
// file stores its rows (as_stored) or top row first whatever that order is (the
// descriptor's bit 5); empty when the file is not an uncompressed 16-bit Targa file
// holding the pixels its header gives.
struct TargaPixels {
  unsigned width = 0, height = 0;
  bool top_first = false;
  std::vector<std::uint16_t> colours;
};
TargaPixels targa_pixels(const std::string& bytes, bool as_stored = false);

}  // namespace interop
