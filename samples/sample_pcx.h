// A small PCX writer for fixtures, tests, the demo and the benchmarks: the 128-byte
// header, run-length scan lines of any bits and planes, and whatever trailer a test
// wants after the image data. Plain C++, no test framework.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sample_pcx {

using Bytes = std::vector<std::uint8_t>;

struct Pcx {
  std::uint16_t width = 0, height = 0;
  std::uint8_t bits = 1, planes = 1;
  std::uint16_t bytes_per_line = 0;  // 0: the row's bytes rounded up to even
  std::uint16_t xmin = 0, ymin = 0;
  std::uint8_t version = 5;
  std::array<std::uint8_t, 48> colour_map{};
  // height x planes x bytes_per_line bytes in file order: the top line first, and
  // within a line plane 0's part first.
  Bytes lines;
  // Encode each scan line as one stream, so runs may go on from one plane's part into
  // the next (the reader decodes whole lines); otherwise each part is encoded alone.
  bool runs_cross_planes = false;
  Bytes trailer;  // after the image data
};

std::uint16_t default_bytes_per_line(std::uint16_t width, std::uint8_t bits);

// The run-length coding of one stream: runs of up to 63, and bytes of 0xC0 and above
// always as runs.
Bytes rle_encode(std::span<const std::uint8_t> data);

Bytes encode(const Pcx& pcx);

// The scan lines of a picture given as pixel values (top row first): each value's
// bits are spread over the planes, plane 0 taking the lowest, and packed most
// significant bit first; the padding up to bytes_per_line is 0.
Bytes scan_lines(std::span<const std::uint8_t> pixels, std::uint16_t width, std::uint16_t height,
                 std::uint8_t bits, std::uint8_t planes, std::uint16_t bytes_per_line);

// The 48-byte header map of 16 distinct colours.
std::array<std::uint8_t, 48> sample_map();

}  // namespace sample_pcx
