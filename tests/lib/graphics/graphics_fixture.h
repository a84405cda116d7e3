// Shared pieces of the graphics kernel's tests: a machine that carries the graphics
// unit, pictures filled with known bytes, and a snapshot of the drawing state.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "lib/graphics/graphics_data.h"
#include "lib/picture/picture.h"
#include "tests/support/test_pc.h"

namespace graphics_test {

inline void use_graphics(test_pc::TestPc& pc) {
  pc.data = lib::ProgramData{{lib::graphics_data.image()}};
}

// The drawing state's bytes, for comparing a whole state with an earlier one.
inline std::vector<std::uint8_t> state_bytes() {
  const auto* b = reinterpret_cast<const std::uint8_t*>(&lib::draw_state());
  return {b, b + sizeof(lib::DrawState)};
}

inline std::uint32_t row_bytes(const lib::Picture& p) {
  return (std::uint32_t{p.width} * p.bits + 7) / 8;
}

// Byte `offset` of plane `plane` of a picture, through the full 32-bit offset.
inline std::uint8_t& plane_byte(lib::near_ptr picture, unsigned plane, std::uint32_t offset) {
  const lib::Picture& p = lib::picture_at(picture);
  const std::uint32_t linear =
      (std::uint32_t{p.data_seg} + plane * std::uint32_t{p.plane_paras}) * 16 + offset;
  return *lib::pc().mem.span(static_cast<lib::segment_t>(linear >> 4),
                             static_cast<std::uint16_t>(linear & 15), 1);
}

// Every byte of every plane from a small generator (x-or-shift), so that neighbouring
// bytes and planes differ.
inline void fill_planes(lib::near_ptr picture, std::uint32_t seed) {
  const lib::Picture& p = lib::picture_at(picture);
  const std::uint32_t bytes = row_bytes(p) * p.height;
  std::uint32_t v = seed | 1;
  for (unsigned plane = 0; plane <= p.extra_planes; ++plane)
    for (std::uint32_t i = 0; i < bytes; ++i) {
      v ^= v << 13;
      v ^= v >> 17;
      v ^= v << 5;
      plane_byte(picture, plane, i) = static_cast<std::uint8_t>(v >> 7);
    }
}

}  // namespace graphics_test
