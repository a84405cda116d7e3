/*
 * Builds block picture files in memory: both forms share the geometry words and differ in what
 * follows them, and pack_stream makes the data that form B carries.
 */
#include "samples/sample_block.h"

namespace samples {
namespace {

void put_geometry(Bytes& out, const BlockSample& s) {
  put16(out, s.width);
  put16(out, s.height);
  put16(out, s.x_origin);
  put16(out, s.y_origin);
}

}  // namespace

Bytes block_plain_file(const BlockSample& s, std::span<const std::uint8_t> planes,
                       int total_length) {
  Bytes out;
  // Only a negative total_length means "work it out"; 0 is written as given. The field keeps the
  // low 16 bits.
  put16(out, static_cast<std::uint16_t>(total_length >= 0 ? total_length : 11 + planes.size()));
  put_geometry(out, s);
  out.push_back(s.plane_info);
  append(out, planes);
  return out;
}

Bytes block_packed_file(const BlockSample& s, std::span<const std::uint8_t> stream) {
  Bytes out;
  put16(out, static_cast<std::uint16_t>(12 + stream.size()));
  put_geometry(out, s);
  // The mark stands where form A has its plane_info.
  out.push_back(0xFF);
  out.push_back(s.plane_info);
  append(out, stream);
  return out;
}

Bytes pack_stream(std::span<const std::uint8_t> planes, std::uint8_t marker) {
  Bytes out{marker};
  append(out, pack_items(planes, marker));
  return out;
}

}  // namespace samples
