#include "lib/graphics/draw_target.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "lib/graphics/bios_services.h"
#include "lib/graphics/graphics_data.h"
#include "lib/memory/near_heap.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "lib/start/console.h"

namespace lib {
namespace {

constexpr std::uint16_t sequencer = 0x3C4;
constexpr std::uint16_t graphics_controller = 0x3CE;
constexpr std::uint16_t incolor_crtc = 0x3B4;
constexpr std::uint8_t map_mask = 2;
constexpr std::uint8_t enable_set_reset = 1;
constexpr std::uint8_t read_map_select = 4;
constexpr std::uint8_t incolor_plane_mask = 0x18;
constexpr std::uint8_t incolor_read_plane = 0x19;
constexpr std::uint16_t no_pixel = 0xFFFF;

// A register of an adapter: its index to the port, its value to the port + 1.
void write_register(std::uint16_t port, std::uint8_t index, std::uint8_t value) {
  port_out(port, index);
  port_out(static_cast<std::uint16_t>(port + 1), value);
}

// v << n in an 8-bit register: a shift by 8 or more leaves 0.
constexpr std::uint8_t shl8(std::uint32_t v, std::uint32_t n) {
  return static_cast<std::uint8_t>(n >= 8 ? 0 : v << n);
}

constexpr std::uint8_t rol8(std::uint8_t v, std::uint32_t n) {
  n &= 7;
  return static_cast<std::uint8_t>(n == 0 ? v : (v << n) | (v >> (8 - n)));
}

// Host view of `count` bytes at byte `offset` from segment seg. Plane offsets are
// 32-bit, so a row past the first 64 KB of a plane is reached through its full offset,
// normalised into seg:off as the PC program would form it.
const std::uint8_t* plane_bytes(segment_t seg, std::uint32_t offset, std::size_t count) {
  return far_row(seg, offset, count).bytes.data();
}

std::uint32_t row_offset(const DrawState& s, std::int16_t y) {
  return near_ref<Le32>(static_cast<near_ptr>(s.row_table + 4u * static_cast<std::uint16_t>(y)));
}

bool inside(const DrawState& s, std::int32_t x, std::int32_t y) {
  return x <= static_cast<std::int16_t>(s.x_max) && x >= static_cast<std::int16_t>(s.x_min) &&
         y <= static_cast<std::int16_t>(s.y_max) && y >= static_cast<std::int16_t>(s.y_min);
}

}  // namespace

void select_plane_of_kind(std::uint8_t kind, std::uint8_t n) {
  DrawState& s = draw_state();
  switch (kind) {
    case plane_access::separate:
      disable_interrupts();
      if (n != s.current_plane)
        s.screen_seg += static_cast<std::uint16_t>((n - s.current_plane) * s.plane_stride);
      s.current_plane = n;
      enable_interrupts();
      return;
    case plane_access::ega:
    case plane_access::ega_pairs: {
      const bool pairs = kind == plane_access::ega_pairs;
      disable_interrupts();
      s.current_plane = n;
      write_register(sequencer, map_mask, pairs ? shl8(3, 2u * n) : shl8(1, n));
      write_register(graphics_controller, enable_set_reset, 0);
      write_register(graphics_controller, read_map_select,
                     pairs ? static_cast<std::uint8_t>(2 * n) : n);
      enable_interrupts();
      return;
    }
    case plane_access::incolor:
      disable_interrupts();
      s.current_plane = n;
      write_register(incolor_crtc, incolor_plane_mask,
                     static_cast<std::uint8_t>(~shl8(shl8(1, n), 4)));
      write_register(incolor_crtc, incolor_read_plane,
                     static_cast<std::uint8_t>(shl8(1, n) ^ 0x4F));
      enable_interrupts();
      return;
    default:  // packed: one plane, nothing to select
      return;
  }
}

void select_plane(std::uint8_t n) {
  select_plane_of_kind(static_cast<std::uint8_t>(draw_state().select_plane), n);
}

void select_first_plane() { select_plane(0); }
void select_last_plane() { select_plane(draw_state().extra_planes); }

bool select_next_plane() {
  const DrawState& s = draw_state();
  const unsigned next = s.current_plane + 1u;
  if (next > s.extra_planes) return false;
  select_plane(static_cast<std::uint8_t>(next));
  return true;
}

bool select_prev_plane() {
  const DrawState& s = draw_state();
  if (s.current_plane == 0) return false;
  select_plane(static_cast<std::uint8_t>(s.current_plane - 1));
  return true;
}

void draw_into_picture(near_ptr picture) {
  const near_ptr record = near_alloc(sizeof(TargetSave));
  DrawState& s = draw_state();
  TargetSave& save = near_ref<TargetSave>(record);
  save.link = target_stack();
  target_stack() = record;
  save.current_plane = s.current_plane;
  save.extra_planes = s.extra_planes;
  save.plane_access = s.plane_access;
  save.select_plane = s.select_plane;
  save.plane_stride = s.plane_stride;
  save.screen_seg = s.screen_seg;
  save.row_table = s.row_table;
  save.x_max = s.x_max;
  save.y_max = s.y_max;
  save.x_min = s.x_min;
  save.y_min = s.y_min;
  save.max_x = s.max_x;
  save.max_y = s.max_y;
  save.picture = picture;
  save.bits = s.bits;

  const Picture& p = picture_at(picture);
  const std::uint16_t width = p.width;
  const std::uint16_t height = p.height;
  s.x_min = 0;
  s.y_min = 0;
  s.x_max = static_cast<std::uint16_t>(width - 1);
  s.max_x = static_cast<std::uint16_t>(width - 1);
  s.y_max = static_cast<std::uint16_t>(height - 1);
  s.max_y = static_cast<std::uint16_t>(height - 1);
  s.bits = p.bits;
  s.extra_planes = p.extra_planes;
  s.current_plane = 0;
  s.screen_seg = p.data_seg;
  const std::uint8_t kind = p.extra_planes == 0 ? plane_access::packed : plane_access::separate;
  s.plane_access = kind;
  s.select_plane = kind;
  s.plane_stride = p.plane_paras;

  // Row offsets are full 32-bit values (no 16-bit wrap of the row bytes), and a row
  // table of more entries than one near block holds is refused rather than wrapped
  // into a short block.
  const std::uint32_t table_bytes = 4u * height;
  if (table_bytes > near_request_limit)
    abort_with_message(graphics_data.text(GraphicsText::row_table_too_large));
  const near_ptr table = near_alloc(static_cast<std::uint16_t>(table_bytes));
  const std::uint32_t row_bytes = (std::uint32_t{width} * p.bits + 7) / 8;
  std::uint32_t offset = 0;
  for (std::uint32_t y = 0; y < height; ++y, offset += row_bytes)
    near_ref<Le32>(static_cast<near_ptr>(table + 4 * y)) = offset;
  s.row_table = table;

  if (s.bits != save.bits || s.extra_planes != save.extra_planes) derive_pixel_constants();
}

near_ptr draw_end() {
  const near_ptr record = target_stack();
  if (record == 0) return 0;
  DrawState& s = draw_state();
  near_free(s.row_table);

  const TargetSave save = near_ref<TargetSave>(record);
  s.x_max = save.x_max;
  s.y_max = save.y_max;
  s.x_min = save.x_min;
  s.y_min = save.y_min;
  s.max_x = save.max_x;
  s.max_y = save.max_y;
  s.row_table = save.row_table;

  const std::uint8_t picture_bits = s.bits;
  const std::uint8_t picture_extra_planes = s.extra_planes;
  s.current_plane = save.current_plane;
  s.extra_planes = save.extra_planes;
  s.plane_access = save.plane_access;
  s.select_plane = save.select_plane;
  s.plane_stride = save.plane_stride;
  s.screen_seg = save.screen_seg;
  // The display's plane registers follow the restored state again.
  select_plane(s.current_plane);

  s.bits = save.bits;
  if (s.bits != picture_bits || s.extra_planes != picture_extra_planes) derive_pixel_constants();

  target_stack() = save.link;
  near_free(record);
  return save.picture;
}

std::uint16_t read_pixel(std::int16_t x, std::int16_t y) {
  const DrawState& s = draw_state();
  if (!inside(s, x, y)) return no_pixel;
  const std::uint32_t row = row_offset(s, y);
  const auto column = static_cast<std::uint16_t>(x);
  if (s.pixels_per_byte == 1) return *plane_bytes(s.screen_seg, row + column, 1);

  const std::uint32_t offset = row + (column >> s.ppb_shift);
  const auto k =
      static_cast<std::uint8_t>(column & static_cast<std::uint8_t>(s.pixels_per_byte - 1));
  const std::uint8_t bits = s.bits;
  const std::uint8_t pixel_mask = s.pixel_mask;
  const auto rotation = static_cast<std::uint8_t>((k + 1) * bits);
  std::uint8_t accumulator = 0;
  select_last_plane();
  do {
    accumulator = shl8(accumulator, bits);
    const std::uint8_t byte = *plane_bytes(draw_state().screen_seg, offset, 1);
    accumulator = static_cast<std::uint8_t>(accumulator | (rol8(byte, rotation) & pixel_mask));
  } while (select_prev_plane());
  return static_cast<std::uint16_t>(accumulator & draw_state().colour_mask);
}

// ---- The row reader ----
//
// The same indices as read_pixel, a row at a time: each plane's bytes of the row are
// read once through a host view, and one table lookup per plane byte spreads its
// pixel fields into byte lanes, plane p shifted by p x bits. read_pixel's 8-bit
// accumulator drops whatever is shifted past bit 7, so only the planes below 8 bits
// take part, and a lane never carries into its neighbour.

namespace {

template <unsigned Bits>
struct LaneTable {
  static constexpr unsigned per_byte = 8 / Bits;
  std::array<std::uint64_t, 256> lanes{};
  constexpr LaneTable() {
    for (unsigned b = 0; b < 256; ++b) {
      std::uint64_t v = 0;
      for (unsigned j = 0; j < per_byte; ++j)
        v |= std::uint64_t{(b >> (8 - (j + 1) * Bits)) & ((1u << Bits) - 1)} << (8 * j);
      lanes[b] = v;
    }
  }
};

template <unsigned Bits>
inline constexpr LaneTable<Bits> lane_table{};

constexpr unsigned max_lane_planes = 8;

template <unsigned Bits>
void gather_row(const std::uint8_t* const* planes, unsigned plane_count, std::uint32_t column,
                std::uint8_t colour_mask, std::span<std::uint8_t> out) {
  constexpr unsigned per_byte = LaneTable<Bits>::per_byte;
  const auto& table = lane_table<Bits>.lanes;
  const std::uint64_t lane_mask = colour_mask * 0x0101010101010101ull;
  const auto lanes_at = [&](std::uint32_t i) {
    std::uint64_t v = table[planes[0][i]];
    for (unsigned p = 1; p < plane_count; ++p) v |= table[planes[p][i]] << (p * Bits);
    return v & lane_mask;
  };

  std::uint8_t* dst = out.data();
  std::size_t left = out.size();
  std::uint32_t i = 0;  // byte of the viewed part of the row
  unsigned k = column % per_byte;
  if (k != 0) {  // a first byte that starts inside
    const std::uint64_t v = lanes_at(i++);
    std::uint8_t lanes[8];
    std::memcpy(lanes, &v, 8);
    const std::size_t take = std::min<std::size_t>(per_byte - k, left);
    std::memcpy(dst, lanes + k, take);
    dst += take;
    left -= take;
  }
  for (; left >= per_byte; left -= per_byte, dst += per_byte) {
    const std::uint64_t v = lanes_at(i++);
    std::memcpy(dst, &v, per_byte);
  }
  if (left > 0) {
    const std::uint64_t v = lanes_at(i);
    std::memcpy(dst, &v, left);
  }
}

}  // namespace

bool read_pixel_row(std::int16_t y, std::int16_t x0, std::span<std::uint8_t> out) {
  if (out.empty()) return true;
  DrawState& s = draw_state();
  const std::int32_t last = std::int32_t{x0} + static_cast<std::int32_t>(out.size()) - 1;
  if (last > 0x7FFF || !inside(s, x0, y) || !inside(s, last, y)) return false;

  const std::uint8_t kind = static_cast<std::uint8_t>(s.select_plane);
  const std::uint8_t bits = s.bits;
  const bool plain_layout = (bits == 1 || bits == 2 || bits == 4 || bits == 8) &&
                            s.pixels_per_byte == 8 / bits && s.pixel_mask == (1u << bits) - 1 &&
                            (1u << s.ppb_shift) == s.pixels_per_byte;
  const bool memory_planes =
      kind == plane_access::separate || (kind == plane_access::packed && s.current_plane == 0);
  if (!plain_layout || !memory_planes) {
    // Planes behind adapter registers, or a layout of odd bits: pixel by pixel.
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<std::uint8_t>(read_pixel(static_cast<std::int16_t>(x0 + i), y));
    return true;
  }

  const std::uint32_t row = row_offset(s, y);
  const auto column = static_cast<std::uint16_t>(x0);
  if (bits == 8) {  // one byte a pixel, from the selected plane
    std::memcpy(out.data(), plane_bytes(s.screen_seg, row + column, out.size()), out.size());
    return true;
  }

  const unsigned ppb_shift = s.ppb_shift;
  const std::uint32_t first = column >> ppb_shift;
  const std::uint32_t bytes = (static_cast<std::uint32_t>(last) >> ppb_shift) - first + 1;
  const unsigned planes_in_target = s.extra_planes + 1u;
  const unsigned plane_count =
      kind == plane_access::packed ? 1u : std::min(planes_in_target, 8u / bits);
  // Plane p where kind 1's selection would put it: the segment steps from the
  // current plane's in 16 bits.
  const std::uint8_t* planes[max_lane_planes];
  for (unsigned p = 0; p < plane_count; ++p) {
    const auto seg = static_cast<segment_t>(
        s.screen_seg + static_cast<std::uint16_t>((p - s.current_plane) * s.plane_stride));
    planes[p] = plane_bytes(seg, row + first, bytes);
  }
  switch (bits) {
    case 1:
      gather_row<1>(planes, plane_count, column, s.colour_mask, out);
      break;
    case 2:
      gather_row<2>(planes, plane_count, column, s.colour_mask, out);
      break;
    default:
      gather_row<4>(planes, plane_count, column, s.colour_mask, out);
      break;
  }
  // read_pixel leaves plane 0 selected.
  if (kind == plane_access::separate) select_first_plane();
  return true;
}

}  // namespace lib
