// The in-memory picture: a 16-byte record on the near heap, its planes in one far
// block, bottom row first, and an optional palette block it owns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/start/data_segment.h"

namespace lib {

struct Picture {
  Le16 data_seg;  // far block of all planes; plane k at data_seg + k * plane_paras
  Le16 width;
  Le16 height;
  Le16 x_org;
  Le16 y_org;
  std::uint8_t bits;          // bits per pixel within one plane
  std::uint8_t extra_planes;  // planes - 1
  Le16 plane_paras;
  Le16 palette_info;  // near PaletteInfo block, or 0
};
static_assert(sizeof(Picture) == 16);
static_assert(offsetof(Picture, data_seg) == 0 && offsetof(Picture, width) == 2 &&
              offsetof(Picture, height) == 4 && offsetof(Picture, x_org) == 6 &&
              offsetof(Picture, y_org) == 8 && offsetof(Picture, bits) == 10 &&
              offsetof(Picture, extra_planes) == 11 && offsetof(Picture, plane_paras) == 12 &&
              offsetof(Picture, palette_info) == 14);

// A palette block: the kind byte, then its payload. A Vendal file stores the same pair
// as its palette type and palette data (formats/vendal_layout.h), so these kinds are
// its type numbers and their payloads its palette lengths. They are defined here, with
// the block, once for both: the layouts in formats/ use platform/ alone and cannot
// hold what lib/ needs, while the readers and KELVAT, which read and write the files,
// use lib/ as well.
struct PaletteInfo {
  std::uint8_t kind;
};
static_assert(sizeof(PaletteInfo) == 1);

namespace palette_kind {
inline constexpr std::uint8_t none = 0;      // a Vendal file without one: default colours
inline constexpr std::uint8_t cga = 1;       // palette number, background
inline constexpr std::uint8_t unused16 = 2;  // 16 bytes nothing interprets
inline constexpr std::uint8_t ega = 3;       // 16 EGA colour numbers
inline constexpr std::uint8_t rgb256 = 4;    // 256 x (r, g, b), 0-63
inline constexpr std::uint8_t rgb16 = 5;     // 16 x (r, g, b), 0-63
}  // namespace palette_kind

// The payloads: red, green and blue bytes per entry for 16 or 256 entries, one EGA
// colour number for each of 16 values, and the CGA palette number and background.
inline constexpr std::uint16_t rgb_entry_bytes = 3;
inline constexpr std::uint16_t rgb16_payload_bytes = 16 * rgb_entry_bytes;    // 48
inline constexpr std::uint16_t rgb256_payload_bytes = 256 * rgb_entry_bytes;  // 768
inline constexpr std::uint16_t ega_payload_bytes = 16;
inline constexpr std::uint16_t cga_payload_bytes = 2;

// Payload bytes of a palette kind; 0 for none and for an unknown kind.
constexpr std::uint16_t palette_payload_size(std::uint8_t kind) {
  switch (kind) {
    case palette_kind::cga:
      return cga_payload_bytes;
    case palette_kind::unused16:
      return 16;
    case palette_kind::ega:
      return ega_payload_bytes;
    case palette_kind::rgb256:
      return rgb256_payload_bytes;
    case palette_kind::rgb16:
      return rgb16_payload_bytes;
    default:
      return 0;
  }
}
// A block as the system builds it: the kind byte and the whole payload (1 + 48 for
// kind 5, 1 + 768 for kind 4).
constexpr std::uint16_t palette_block_size(std::uint8_t kind) {
  return static_cast<std::uint16_t>(1 + palette_payload_size(kind));
}
inline near_ptr palette_payload(near_ptr info) { return static_cast<near_ptr>(info + 1); }

inline Le16& strict_alloc() { return lib_init().strict_alloc; }
inline Picture& picture_at(near_ptr p) { return near_ref<Picture>(p); }

near_ptr picture_create(std::uint16_t width, std::uint16_t height, std::uint8_t bits,
                        std::uint8_t extra_planes);
// The variable is null before anything is released, so it never holds a half-freed
// picture; a variable in a record takes the Le16 form.
void picture_free(near_ptr& variable);
void picture_free(Le16& variable);
void default_palette_256(near_ptr destination);
std::uint8_t far_peek_byte(segment_t seg, std::uint16_t off);

}  // namespace lib
