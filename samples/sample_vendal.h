// Writers of small Vendal pictures as bytes, for tests, the demo and benchmarks that
// need a sample of the format. Plain C++, no test framework.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace samples {

using Bytes = std::vector<std::uint8_t>;

// The packed bytes of `data` (no block header) with run marker `marker`: runs of four
// or more, and every byte equal to the marker, become runs; counts above 255 use the
// 16-bit form.
Bytes pack_items(std::span<const std::uint8_t> data, std::uint8_t marker);

// One whole packed block: block size, unpacked size, marker, then pack_items(data).
Bytes pack_block(std::span<const std::uint8_t> data, std::uint8_t marker);

// A packed block header followed by the given packed bytes, taken as they are (for
// damaged blocks); unpacked_size is what the header announces.
Bytes raw_block(std::uint16_t unpacked_size, std::uint8_t marker,
                std::span<const std::uint8_t> packed);

struct VendalSample {
  std::uint16_t width = 0, height = 0;
  std::uint16_t x_offset = 0, y_offset = 0;
  std::uint8_t plane_info = 0x01;
  std::uint8_t video_mode = 'A';
  std::uint16_t palette_type = 0;
  Bytes palette;  // written as they are; the length field is their count
  // The planes' bytes, plane 0 first, each (bits * width + 7) / 8 * height bytes.
  std::vector<Bytes> planes;
  // 0: the planes follow unpacked; otherwise each plane is cut into blocks of at most
  // this many unpacked bytes.
  std::uint16_t block_bytes = 0;
  std::uint8_t marker = 0xA5;
};

// The header fields and palette up to and including the block count.
Bytes vendal_head(const VendalSample& s, std::uint16_t block_count);
// The whole file.
Bytes vendal_file(const VendalSample& s);

// Little-endian helpers for building files by hand.
void put16(Bytes& out, std::uint16_t v);
void append(Bytes& out, std::span<const std::uint8_t> bytes);

}  // namespace samples
