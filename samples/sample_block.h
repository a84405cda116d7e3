// Writers of block pictures as bytes: form A (11-byte header, the planes as they are)
// and form B (12-byte header with the pack mark 0xFF, one run-length stream over all
// planes). Plain C++, no test framework.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "samples/sample_vendal.h"

namespace samples {

struct BlockSample {
  std::uint16_t width = 0, height = 0;
  std::uint16_t x_origin = 0, y_origin = 0;
  std::uint8_t plane_info = 0x01;
};

// Form A: the total length is 11 + the data's size unless `total_length` is given.
Bytes block_plain_file(const BlockSample& s, std::span<const std::uint8_t> planes,
                       int total_length = -1);
// Form B with the given packed stream (its run marker first), taken as it is.
Bytes block_packed_file(const BlockSample& s, std::span<const std::uint8_t> stream);
// The packed stream of all planes' bytes (one after the other) with marker `marker`.
Bytes pack_stream(std::span<const std::uint8_t> planes, std::uint8_t marker);

}  // namespace samples
