/*
 * Assembles a picture file from little-endian fields, with the planes either raw or packed.
 * vendal_file drives the rest: vendal_head writes everything up to the block count, and pack_block
 * wraps the output of pack_items in the header from raw_block. Everything appends to byte vectors,
 * so the order of the calls is the order in the file.
 */
#include "samples/sample_vendal.h"

#include <algorithm>

namespace samples {

void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void append(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

Bytes pack_items(std::span<const std::uint8_t> data, std::uint8_t marker) {
  Bytes out;
  std::size_t i = 0;
  while (i < data.size()) {
    const std::uint8_t v = data[i];
    std::size_t n = 1;
    while (i + n < data.size() && data[i + n] == v && n < 0xFFFF) ++n;
    // Three equal bytes cost three either way, so runs pay only from four. A marker value in the
    // data must be a run even when single: A5 becomes A5 01 A5.
    if (n < 4 && v != marker) {
      out.insert(out.end(), n, v);
    } else if (n <= 255) {
      out.insert(out.end(), {marker, static_cast<std::uint8_t>(n), v});
    } else {
      // A count byte of 0 announces the 16-bit count: 300 sevens become marker, 00, 2C 01, 07.
      out.insert(out.end(), {marker, 0});
      put16(out, static_cast<std::uint16_t>(n));
      out.push_back(v);
    }
    i += n;
  }
  return out;
}

Bytes raw_block(std::uint16_t unpacked_size, std::uint8_t marker,
                std::span<const std::uint8_t> packed) {
  Bytes out;
  // The size includes the five header bytes, so more than 65,530 packed bytes would wrap it.
  put16(out, static_cast<std::uint16_t>(5 + packed.size()));
  put16(out, unpacked_size);
  out.push_back(marker);
  append(out, packed);
  return out;
}

Bytes pack_block(std::span<const std::uint8_t> data, std::uint8_t marker) {
  return raw_block(static_cast<std::uint16_t>(data.size()), marker, pack_items(data, marker));
}

Bytes vendal_head(const VendalSample& s, std::uint16_t block_count) {
  Bytes out;
  put16(out, 0x1234);
  put16(out, s.width);
  put16(out, s.height);
  put16(out, s.x_offset);
  put16(out, s.y_offset);
  out.push_back(s.plane_info);
  out.push_back(0xFF);
  out.push_back(s.video_mode);
  put16(out, s.palette_type);
  put16(out, static_cast<std::uint16_t>(s.palette.size()));
  append(out, s.palette);
  put16(out, block_count);
  return out;
}

Bytes vendal_file(const VendalSample& s) {
  if (s.block_bytes == 0) {
    Bytes out = vendal_head(s, 0);
    for (const Bytes& plane : s.planes) append(out, plane);
    return out;
  }
  // The head carries the block count, so the blocks are packed and counted before it is written.
  Bytes blocks;
  std::uint16_t count = 0;
  for (const Bytes& plane : s.planes) {
    // Blocks never span planes: 1,000 bytes cut at 400 give 400, 400 and 200.
    for (std::size_t at = 0; at < plane.size(); at += s.block_bytes) {
      const std::size_t n = std::min<std::size_t>(s.block_bytes, plane.size() - at);
      append(blocks, pack_block(std::span(plane).subspan(at, n), s.marker));
      ++count;
    }
  }
  Bytes out = vendal_head(s, count);
  append(out, blocks);
  return out;
}

}  // namespace samples
