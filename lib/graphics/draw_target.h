// The drawing target: the drawing state can describe a picture in far memory
// instead of display memory, so that a picture's pixels are read exactly as the
// screen's. draw_into_picture pushes the current state and makes a picture the
// target; draw_end pops it. Calls nest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/start/data_segment.h"

namespace lib {

// What draw_into_picture saves, a zero-filled near block, fields in this order.
struct TargetSave {
  std::uint8_t current_plane;
  std::uint8_t extra_planes;
  std::uint8_t plane_access;
  Le16 select_plane;  // plane access kind of the saved routine
  Le16 plane_stride;
  Le16 screen_seg;
  Le16 row_table;  // the previous row table, kept
  Le16 x_max, y_max, x_min, y_min, max_x, max_y;
  Le16 picture;  // the Picture being drawn into
  std::uint8_t bits;
  Le16 link;  // the previous top of the stack
};
static_assert(sizeof(TargetSave) == 28);
static_assert(offsetof(TargetSave, select_plane) == 3 && offsetof(TargetSave, row_table) == 9 &&
              offsetof(TargetSave, x_max) == 11 && offsetof(TargetSave, picture) == 23 &&
              offsetof(TargetSave, bits) == 25 && offsetof(TargetSave, link) == 26);

void draw_into_picture(near_ptr picture);
// The picture of the popped target, 0 (and nothing changed) if the stack is empty.
near_ptr draw_end();

// Colour index of pixel (x, y) of the current target, 0xFFFF outside the clip
// window. The selected plane is plane 0 afterwards.
std::uint16_t read_pixel(std::int16_t x, std::int16_t y);

// out.size() pixels of row y from column x0 on, each exactly what read_pixel gives,
// decoded a row at a time. False, with nothing read or written, when any of them lies
// outside the clip window. Screen targets whose planes sit behind adapter registers
// go through read_pixel pixel by pixel, so the registers see the same writes.
bool read_pixel_row(std::int16_t y, std::int16_t x0, std::span<std::uint8_t> out);

// Plane walking over planes 0 to extra_planes of the current target.
void select_first_plane();
void select_last_plane();
// False (nothing changed) when there is no further plane that way.
bool select_next_plane();
bool select_prev_plane();

// The plane selection routine the drawing state holds, for plane n.
void select_plane(std::uint8_t n);
// The routine of one plane access kind, for plane n.
void select_plane_of_kind(std::uint8_t kind, std::uint8_t n);

}  // namespace lib
