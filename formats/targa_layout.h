// The Targa subset both programs use: an uncompressed true-colour file. ZORVEL writes
// exactly the 16-bit form below; KELVAT reads it, and the 15, 24 and 32-bit forms too.
//
//   offset  size  field                   ZORVEL writes
//   0       1     image id length         0
//   1       1     colour map type         0
//   2       1     image type              2 (uncompressed true-colour)
//   3       2     colour map first entry  0
//   5       2     colour map length       0
//   7       1     colour map entry size   0 (bits)
//   8       2     x origin                0
//   10      2     y origin                0
//   12      2     width                   picture width
//   14      2     height                  picture height
//   16      1     pixel depth             16
//   17      1     image descriptor        0 (lower-left origin, no attribute bits)
//
// Then the image id, the colour map (both absent in files ZORVEL writes), and height
// rows of width little-endian words 0RRRRRGGGGGBBBBB, bottom row first. No footer.
// Descriptor bit 5 set: rows top row first; bit 4 set: each row right to left.
// Words are little-endian; the record is a byte-aligned view of the file bytes.
//
// Tolerated when read (by kelvat/targa_input.cpp and kelvat/convert_source.cpp):
//   targa_depth_15                  depth 15 for the same 16-bit 5-5-5 words
//   targa_colour_mask               the attribute bit set: the same colour
//   targa_colour_map_entry_bytes    an image id and a colour map, passed over
//   targa_descriptor_top_first      rows stored top row first
//   targa_descriptor_right_to_left  each row stored right to left
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/memory.h"

namespace formats {

struct TargaHeader {
  std::uint8_t id_length;
  std::uint8_t colour_map_type;
  std::uint8_t image_type;
  platform::Le16 colour_map_first;
  platform::Le16 colour_map_length;
  std::uint8_t colour_map_entry_bits;
  platform::Le16 x_origin;
  platform::Le16 y_origin;
  platform::Le16 width;
  platform::Le16 height;
  std::uint8_t pixel_depth;
  std::uint8_t descriptor;
};

inline constexpr std::uint16_t targa_header_size = 18;
static_assert(sizeof(TargaHeader) == targa_header_size && alignof(TargaHeader) == 1);
static_assert(offsetof(TargaHeader, id_length) == 0);
static_assert(offsetof(TargaHeader, colour_map_type) == 1);
static_assert(offsetof(TargaHeader, image_type) == 2);
static_assert(offsetof(TargaHeader, colour_map_first) == 3);
static_assert(offsetof(TargaHeader, colour_map_length) == 5);
static_assert(offsetof(TargaHeader, colour_map_entry_bits) == 7);
static_assert(offsetof(TargaHeader, x_origin) == 8);
static_assert(offsetof(TargaHeader, y_origin) == 10);
static_assert(offsetof(TargaHeader, width) == 12);
static_assert(offsetof(TargaHeader, height) == 14);
static_assert(offsetof(TargaHeader, pixel_depth) == 16);
static_assert(offsetof(TargaHeader, descriptor) == 17);

inline constexpr std::uint8_t targa_type_true_colour = 2;  // uncompressed
inline constexpr std::uint8_t targa_pixel_depth = 16;
// Quirk: tools write 15 for the same 5-5-5 words, and the top bit is not counted anyway.
inline constexpr std::uint8_t targa_depth_15 = 15;
// Today's tools write 3 bytes (blue, green, red) or 4 (and one ignored) per pixel.
inline constexpr std::uint8_t targa_depth_24 = 24;
inline constexpr std::uint8_t targa_depth_32 = 32;
inline constexpr std::uint16_t targa_pixel_bytes = 2;
// Bit 15 of a pixel is the Targa attribute bit; the low 15 bits are the colour.
// Quirk: the Targa attribute bit says nothing of the colour; a pixel and the same pixel
// with it set are one colour.
inline constexpr std::uint16_t targa_colour_mask = 0x7FFF;
inline constexpr std::uint16_t targa_attribute_bit = 0x8000;
inline constexpr std::uint32_t targa_colours = 32768;

// The image descriptor's origin bits: rows stored top row first, pixels of a row
// stored right to left. Both clear is the form ZORVEL writes (bottom row first, left
// to right).
// Quirk: ffmpeg and others store the top row first; taking the rows as stored would
// turn the picture upside down.
inline constexpr std::uint8_t targa_descriptor_top_first = 0x20;
// Quirk: a writer may store each row right to left; taking the pixels as stored would
// mirror the picture.
inline constexpr std::uint8_t targa_descriptor_right_to_left = 0x10;

// The one header ZORVEL writes for a picture of the given size.
constexpr TargaHeader targa_header_for(std::uint16_t width, std::uint16_t height) {
  TargaHeader h{};
  h.image_type = targa_type_true_colour;
  h.width = width;
  h.height = height;
  h.pixel_depth = targa_pixel_depth;
  return h;
}

// Quirk: other writers put an id or a map in front of true-colour pixels; passing them
// over finds the pixels.
//
// Bytes of one colour map entry of the given bit size: 15 or 16 bits take 2, 24 take 3.
constexpr std::uint32_t targa_colour_map_entry_bytes(std::uint8_t bits) {
  return (std::uint32_t{bits} + 7) / 8;
}

// 15-bit colour from its 5-bit components and back.
constexpr std::uint16_t targa_colour(unsigned red, unsigned green, unsigned blue) {
  return static_cast<std::uint16_t>((red << 10) | (green << 5) | blue);
}
constexpr unsigned targa_red(std::uint16_t c) { return (c >> 10) & 31; }
constexpr unsigned targa_green(std::uint16_t c) { return (c >> 5) & 31; }
constexpr unsigned targa_blue(std::uint16_t c) { return c & 31; }

}  // namespace formats
