// The graphics kernel's static data (UnitSlot::graphics): the mode table, the plane
// access kinds of the graphics modes and the drawing state with its start values as
// initialised data; the adapter facts and the target stack as zero-initialised data.
#pragma once

#include <array>
#include <cstdint>

#include "lib/graphics/adapters.h"
#include "lib/graphics/video_modes.h"
#include "lib/start/static_data.h"

namespace lib {

struct GraphicsInit {
  ModeEntry mode_table[mode_count];                      // 'A' to 'Q', then '0' to '3'
  std::uint8_t plane_access_table[graphics_mode_count];  // 'A' to 'Q'
  std::uint8_t adapter_probe_pending;                    // 1 until detect_adapters has run
  DrawState draw_state;
};
static_assert(sizeof(GraphicsInit) == 12 * 21 + 17 + 1 + sizeof(DrawState));

struct GraphicsBss {
  AdapterFacts adapter_facts;
  Le16 target_stack;  // near TargetSave on top, 0 while the state describes the screen
};
static_assert(sizeof(GraphicsBss) == 8);

enum class GraphicsText : std::uint8_t { row_table_too_large, count_ };

namespace graphics_detail {

struct ModeRow {
  std::uint16_t width, height, bits, extra_planes, screen_seg, bank_mask;
};

inline constexpr std::array<ModeRow, mode_count> mode_rows{{
    {320, 200, 2, 0, 0xB800, 1},  // 'A' CGA 4-colour
    {320, 200, 4, 0, 0xB800, 3},  // 'B' PCjr/Tandy 16-colour
    {640, 200, 1, 0, 0xB800, 1},  // 'C' CGA 2-colour
    {640, 200, 1, 3, 0xA000, 0},  // 'D' EGA 16-colour
    {640, 350, 1, 0, 0xA000, 0},  // 'E' EGA 2-colour
    {640, 350, 1, 1, 0xA000, 0},  // 'F' EGA 4-colour
    {640, 350, 1, 3, 0xA000, 0},  // 'G' EGA 16-colour
    {720, 348, 1, 0, 0xB000, 3},  // 'H' Hercules monochrome
    {320, 200, 2, 1, 0xB800, 1},  // 'I' CGA-compatible with a second 16 KB plane
    {320, 200, 1, 3, 0xA000, 0},  // 'J' EGA 16-colour
    {640, 400, 1, 0, 0xB800, 3},  // 'K' 2-colour, four banks
    {320, 200, 8, 0, 0xD000, 0},  // 'L' 256-colour (0xA000 on VGA/MCGA)
    {640, 480, 1, 3, 0xA000, 0},  // 'M' VGA 16-colour
    {720, 348, 1, 3, 0xB000, 3},  // 'N' Hercules InColor 16-colour
    {640, 480, 1, 0, 0xA000, 0},  // 'O' VGA/MCGA 2-colour
    {800, 600, 1, 0, 0xA000, 0},  // 'P' super VGA 2-colour
    {800, 600, 1, 3, 0xA000, 0},  // 'Q' super VGA 16-colour
    {80, 25, 8, 0, 0xB800, 0},    // '0' 40 x 25 colour text
    {160, 25, 8, 0, 0xB800, 0},   // '1' 80 x 25 colour text
    {160, 25, 8, 0, 0xB000, 0},   // '2' 80 x 25 monochrome text
    {160, 43, 8, 0, 0xB800, 0},   // '3' 43 lines, or the display's own count above 25
}};

inline constexpr std::array<std::uint8_t, graphics_mode_count> plane_access_kinds{
    0, 0, 0, 2, 3, 3, 2, 0, 1, 2, 0, 0, 2, 4, 2, 2, 2};

constexpr GraphicsInit graphics_initial() {
  GraphicsInit g{};
  for (std::size_t i = 0; i < mode_count; ++i) {
    const ModeRow& r = mode_rows[i];
    ModeEntry& e = g.mode_table[i];
    e.width = r.width;
    e.height = r.height;
    e.bits = r.bits;
    e.extra_planes = r.extra_planes;
    e.screen_seg = r.screen_seg;
    e.bank_mask = r.bank_mask;
  }
  for (std::size_t i = 0; i < graphics_mode_count; ++i)
    g.plane_access_table[i] = plane_access_kinds[i];
  g.adapter_probe_pending = 1;

  // Before the first select_mode the state is mode 'C' without a row table.
  DrawState& s = g.draw_state;
  s.current_mode_letter = 'C';
  s.bits = 1;
  s.extra_planes = 0;
  s.screen_seg = 0xB800;
  s.current_plane = 0;
  s.plane_access = plane_access::packed;
  s.select_plane = plane_access::packed;
  s.plane_stride = 0;
  s.bank_mask = 1;
  s.row_table = 0;
  s.x_min = 0;
  s.x_max = 639;
  s.y_min = 0;
  s.y_max = 199;
  s.max_x = 639;
  s.max_y = 199;
  s.pixel_mask = 1;
  s.bits_shift = 0;
  s.pixels_per_byte = 8;
  s.ppb_shift = 3;
  s.colour_mask = 1;
  return g;
}

}  // namespace graphics_detail

inline constexpr StaticUnit<GraphicsInit, GraphicsBss, GraphicsText> graphics_data{
    UnitSlot::graphics,
    graphics_detail::graphics_initial(),
    {"PICTURE TOO TALL FOR ITS ROW TABLE!"}};

inline GraphicsInit& graphics_init() { return graphics_data.init(); }
inline DrawState& draw_state() { return graphics_data.init().draw_state; }
inline AdapterFacts& adapter_facts() { return graphics_data.bss().adapter_facts; }
inline Le16& target_stack() { return graphics_data.bss().target_stack; }

}  // namespace lib
