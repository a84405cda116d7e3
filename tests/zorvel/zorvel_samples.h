// One small picture of each format ZORVEL reads, written by the repository's sample
// writers, with the Targa file it must become, worked out from the pixels and colours
// the sample was made of (not through the readers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorvel_test {

struct Sample {
  std::string name;      // the file name, as it is written
  std::string bytes;     // the file
  std::string expected;  // the .tga it becomes
};

// A Vendal picture of that size and plane info (bits low, planes - 1 high), every
// plane byte 0x3C, unpacked, with no palette.
std::string vendal_of(std::uint16_t width, std::uint16_t height, std::uint8_t plane_info);

Sample gif_sample(unsigned seed);   // 256 colours, a global map of 256
Sample gif_small_map_sample();      // a map of 16 colours at the top of the palette
Sample pcx_sample(unsigned seed);   // 16 colours, four planes, the header's map
Sample vendal_sample(bool packed);  // 16 colours, kind 5, unpacked or packed blocks
Sample bsave_sample();              // CGA 320 x 200 with the paint program's palette
Sample block_sample(bool packed);   // form A or B, 4 colours in two planes
std::vector<Sample> one_of_each();

}  // namespace zorvel_test
