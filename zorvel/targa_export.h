// Colour expansion and Targa output: one Picture of 2, 4, 16 or 256 colours becomes
// an uncompressed 16-bit Targa file, each pixel value turned into its 15-bit colour
// through the picture's palette block or the built-in CGA, EGA and VGA colours.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace zorvel {

namespace export_status {
inline constexpr std::uint16_t ok = 0;
inline constexpr std::uint16_t write_failed = 1;  // DOS took fewer bytes than given
// A 4-, 16- or multi-plane 256-colour picture wider or taller than 32,767 pixels: the
// drawing target's clip window is signed, so its pixels cannot be read.
inline constexpr std::uint16_t too_large = 2;
}  // namespace export_status

// The Targa header's constant fields, once at the start of a run.
void prepare_targa_header();

// Writes the header and, for 2, 4, 16 and 256 colours, every row of the picture,
// bottom row first; other colour counts give the header alone. The picture is
// unchanged and still the caller's. Stops at the first write that falls short.
std::uint16_t export_picture(std::uint16_t handle, lib::near_ptr picture);

// The 6-bit palette component as a 5-bit one: (c + 1) / 2, at most 31.
constexpr std::uint16_t component_5_bits(std::uint16_t c) {
  const std::uint16_t v = static_cast<std::uint16_t>((c + 1) / 2);
  return v > 31 ? 31 : v;
}

}  // namespace zorvel
