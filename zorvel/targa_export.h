// Colour expansion and Targa output: one Picture becomes an uncompressed 16-bit Targa
// file, each pixel value turned into its 15-bit colour through the picture's palette
// block or the built-in CGA, EGA and VGA colours (2, 4, 8, 16 and 32 to 256 colours),
// or taken from its red, green and blue planes (8 bits in 3 or 4 planes).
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
// A layout no colour rule covers (see has_colouring): nothing is written.
inline constexpr std::uint16_t no_colouring = 3;
}  // namespace export_status

// Whether pixels of `bits` bits in extra_planes + 1 planes have a way of colouring:
// 1 to 8 bits a pixel in all, or 8 bits in 3 or 4 planes (red, green, blue and an
// ignored fourth). Anything else (no bits, 16 bits in one plane, 8 in two...) names
// colours this program cannot show.
constexpr bool has_colouring(std::uint8_t bits, std::uint8_t extra_planes) {
  const unsigned value_bits = unsigned{bits} * (extra_planes + 1u);
  return (value_bits >= 1 && value_bits <= 8) ||
         (bits == 8 && (extra_planes == 2 || extra_planes == 3));
}

// The Targa header's constant fields, once at the start of a run.
void prepare_targa_header();

// Writes the header and every row of the picture, bottom row first. A picture without
// a way of colouring gives no_colouring and writes nothing; one without pixels gives
// the header alone. The picture is unchanged and still the caller's. Stops at the
// first write that falls short.
std::uint16_t export_picture(std::uint16_t handle, lib::near_ptr picture);

// The 6-bit palette component as a 5-bit one: (c + 1) / 2, at most 31.
constexpr std::uint16_t component_5_bits(std::uint16_t c) {
  const std::uint16_t v = static_cast<std::uint16_t>((c + 1) / 2);
  return v > 31 ? 31 : v;
}

// An 8-bit component of a direct-colour pixel as 5 bits, rounded as a palette entry
// of that colour is: to 6 bits (c >> 2), then (c6 + 1) / 2, at most 31.
constexpr std::uint16_t direct_component_5_bits(std::uint16_t c) {
  return component_5_bits(static_cast<std::uint16_t>(c >> 2));
}

}  // namespace zorvel
