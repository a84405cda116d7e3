// The netpbm tools as third-party encoders and decoders for interop tests: whether a
// tool is installed, running one on files, and PPM images in and out. Plain C++.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace netpbm {

struct Ppm {
  unsigned width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes per pixel, top row first, 8-bit components
};

bool installed(const std::string& tool);
// Runs the shell command line; true when it exits with 0.
bool run(const std::string& command);
void write_ppm(const std::string& path, const Ppm& image);
// An empty image when the file is not a P6 with 255 as its maximum.
Ppm read_ppm(const std::string& path);

}  // namespace netpbm
