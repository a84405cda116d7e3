// The graphics kernel's static data (UnitSlot::graphics): the mode table, the plane
// access kinds of the graphics modes and the drawing state with its start values as
// initialised data; the adapter facts and the target stack as zero-initialised data.
#pragma once

#include <array>
#include <cstdint>

#include "lib/graphics/adapters.h"
#include "lib/graphics/mode_letters.h"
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
    g.plane_access_table[i] = mode_rows[i].access;
  g.adapter_probe_pending = 1;

  // Before the first select_mode the state is mode 'C' without a row table.
  const ModeRow& c = mode_row(mode_letter::cga_2_colour);
  DrawState& s = g.draw_state;
  s.current_mode_letter = c.letter;
  s.bits = static_cast<std::uint8_t>(c.bits);
  s.extra_planes = static_cast<std::uint8_t>(c.extra_planes);
  s.screen_seg = c.screen_seg;
  s.current_plane = 0;
  s.plane_access = c.access;
  s.select_plane = c.access;
  s.plane_stride = 0;
  s.bank_mask = c.bank_mask;
  s.row_table = 0;
  s.x_min = 0;
  s.x_max = c.width - 1;
  s.y_min = 0;
  s.y_max = c.height - 1;
  s.max_x = c.width - 1;
  s.max_y = c.height - 1;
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
