// The parts of a GIF file the reader looks at, as they lie on disk (little-endian):
//
//   0   "GIF" and three version bytes
//   6   screen descriptor: width, height, flags, background, aspect
//       flags bit 7: a global colour map of 3 * 2^(s+1) bytes follows, s = bits 0-2
//   13  the global colour map, then extensions ('!' label, sub-blocks up to a 0 size)
//   ',' image descriptor: left, top, width, height, flags
//       flags bit 7: a local colour map follows (size field as above); bit 6: interlaced
//   then the minimum code size byte and the LZW data in sub-blocks (readers/gif_lzw.h).
//
// Tolerated when read (each name is declared where it is handled):
//   version_not_examined     "87a", "89a" or anything else (readers/gif_reader.cpp)
//   screen_not_used          the screen size, background, aspect and the image's left
//                            and top change nothing: the image is the picture
//   stray_bytes_skipped      a byte that starts no block before an image is passed over
//                            on its own rather than refused (readers/gif_reader.cpp)
//   later_images_not_read    only the first image is read; the driver says there were more
//   no_leading_clear         image data that do not start with a clear code start as if
//                            one had come (readers/gif_lzw.cpp)
//   deferred_clear           a full table takes no entries until the clear code comes
//   ignore_too_much_pixel_data  codes after the last pixel are decoded and dropped
//   end_of_data_ends_image   sub-blocks that end without an end code end the image
//   fill_missing_pixels_with_colour_0  data that end early leave the rest as colour 0
//                            (readers/gif_input.cpp)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/memory.h"

namespace formats {

using platform::Le16;

struct GifHeader {
  char signature[3];  // "GIF"
  char version[3];
  Le16 screen_width;
  Le16 screen_height;
  std::uint8_t flags;
  std::uint8_t background;
  std::uint8_t aspect;
};
static_assert(sizeof(GifHeader) == 13);
static_assert(offsetof(GifHeader, signature) == 0 && offsetof(GifHeader, version) == 3 &&
              offsetof(GifHeader, screen_width) == 6 && offsetof(GifHeader, screen_height) == 8 &&
              offsetof(GifHeader, flags) == 10 && offsetof(GifHeader, background) == 11 &&
              offsetof(GifHeader, aspect) == 12);

// The nine bytes after the ',' that introduces an image.
struct GifImageDescriptor {
  Le16 left;
  Le16 top;
  Le16 width;
  Le16 height;
  std::uint8_t flags;
};
static_assert(sizeof(GifImageDescriptor) == 9);
static_assert(offsetof(GifImageDescriptor, left) == 0 && offsetof(GifImageDescriptor, top) == 2 &&
              offsetof(GifImageDescriptor, width) == 4 &&
              offsetof(GifImageDescriptor, height) == 6 &&
              offsetof(GifImageDescriptor, flags) == 8);

namespace gif_flags {
inline constexpr std::uint8_t colour_map = 0x80;  // screen and image descriptor
inline constexpr std::uint8_t map_size = 0x07;    // N = 2 << size field
inline constexpr std::uint8_t interlaced = 0x40;  // image descriptor only
}  // namespace gif_flags

inline constexpr std::uint8_t gif_image_mark = 0x2C;      // ','
inline constexpr std::uint8_t gif_extension_mark = 0x21;  // '!'

// Whether a file's first bytes are a GIF's: "GIF", case-sensitive ("gif" is not one).
constexpr bool is_gif(std::span<const std::uint8_t> first) {
  return first.size() >= 3 && first[0] == 'G' && first[1] == 'I' && first[2] == 'F';
}

}  // namespace formats
