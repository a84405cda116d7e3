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

// A palette block: the kind byte, then its payload.
struct PaletteInfo {
  std::uint8_t kind;
};
static_assert(sizeof(PaletteInfo) == 1);

namespace palette_kind {
inline constexpr std::uint8_t cga = 1;       // palette number, background
inline constexpr std::uint8_t unused16 = 2;  // 16 bytes nothing interprets
inline constexpr std::uint8_t ega = 3;       // 16 EGA colour numbers
inline constexpr std::uint8_t rgb256 = 4;    // 256 x (r, g, b), 0-63
inline constexpr std::uint8_t rgb16 = 5;     // 16 x (r, g, b), 0-63
}  // namespace palette_kind

// Payload bytes of a palette kind; 0 for an unknown kind.
std::uint16_t palette_payload_size(std::uint8_t kind);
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
