// A writer of 16-bit Targa files, the form ZORVEL writes and KELVAT reads, for the tests,
// the demo's sources and the benchmarks: the 18-byte header (any field can be changed),
// optional bytes between header and pixels, and 16-bit pixels, bottom row first, or
// pixels of any depth in any stored order. Plain C++, no test framework.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/targa_layout.h"

namespace sample_targa {

inline std::uint16_t rgb(unsigned r, unsigned g, unsigned b) {
  return formats::targa_colour(r, g, b);
}

inline std::string header_bytes(const formats::TargaHeader& h) {
  std::string s(sizeof h, '\0');
  std::memcpy(s.data(), &h, sizeof h);
  return s;
}

inline std::string pixel_bytes(const std::vector<std::uint16_t>& pixels) {
  std::string s;
  for (std::uint16_t p : pixels) {
    s += static_cast<char>(p & 0xFF);
    s += static_cast<char>(p >> 8);
  }
  return s;
}

// A whole source: header, then `between` (an image id and colour map), then the pixels.
inline std::string targa_file(std::uint16_t width, std::uint16_t height,
                              const std::vector<std::uint16_t>& pixels,
                              const std::string& between = "") {
  return header_bytes(formats::targa_header_for(width, height)) + between + pixel_bytes(pixels);
}

// A source whose pixels come from f(x, y), y = 0 being the first row stored.
template <typename F>
std::string targa_drawn(std::uint16_t width, std::uint16_t height, F f) {
  std::vector<std::uint16_t> pixels;
  pixels.reserve(std::size_t{width} * height);
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) pixels.push_back(static_cast<std::uint16_t>(f(x, y)));
  return targa_file(width, height, pixels);
}

// A picture stored in any form a source may take: pixel(x, y) gives the stored bytes
// of the picture's pixel x of row y (row 0 the bottom row); the descriptor's bit 5
// stores the rows top row first, bit 4 each row right to left.
template <typename F>
std::string targa_stored(std::uint16_t width, std::uint16_t height, std::uint8_t depth,
                         std::uint8_t descriptor, F pixel) {
  formats::TargaHeader h = formats::targa_header_for(width, height);
  h.pixel_depth = depth;
  h.descriptor = descriptor;
  std::string s = header_bytes(h);
  for (unsigned row = 0; row < height; ++row) {
    const unsigned y = (descriptor & 0x20) != 0 ? height - 1 - row : row;
    for (unsigned i = 0; i < width; ++i) {
      const unsigned x = (descriptor & 0x10) != 0 ? width - 1 - i : i;
      s += pixel(x, y);
    }
  }
  return s;
}

}  // namespace sample_targa
