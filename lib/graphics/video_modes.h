// The mode table behind the mode letters and select_mode, which makes one mode the
// current drawing state: geometry, pixel layout, plane access, display memory, the
// screen's row table and the clip window. It describes display memory to the drawing
// code; it never switches the display hardware.
#pragma once

#include <cstdint>

#include "lib/graphics/mode_letters.h"
#include "lib/start/data_segment.h"

namespace lib {

// One row of the mode table, six words as the program's data holds them.
struct ModeEntry {
  Le16 width;         // graphics: pixels per row; text: bytes per row
  Le16 height;        // graphics: pixel rows; text: lines
  Le16 bits;          // bits per pixel within one plane; low byte used
  Le16 extra_planes;  // planes - 1; low byte used
  Le16 screen_seg;    // display memory of plane 0
  Le16 bank_mask;     // interleaved banks - 1 (0, 1 or 3)
};
static_assert(sizeof(ModeEntry) == 12);

// Paragraphs between the planes of a kind-1 screen (16 KB).
inline constexpr std::uint16_t separate_plane_stride = 0x400;

// The current drawing state, shared by mode selection and the drawing target. The
// plane selection routine is held as its plane access kind: the routine belongs to
// the code, the state only names which one.
struct DrawState {
  std::uint8_t current_mode_letter;
  std::uint8_t bits;
  std::uint8_t extra_planes;
  Le16 screen_seg;  // plane 0 of the target; kind 1 moves it while a plane is selected
  std::uint8_t current_plane;
  std::uint8_t plane_access;
  Le16 select_plane;  // the plane access kind whose routine selects planes
  Le16 plane_stride;  // paragraphs between planes (kind 1)
  Le16 bank_mask;     // of the selected mode; used only when the row table is built
  Le16 row_table;     // near: one 32-bit row offset from screen_seg per row, y = 0 first
  Le16 x_min, x_max, y_min, y_max;  // clip window, signed
  Le16 max_x, max_y;                // width - 1, height - 1 of the target
  std::uint8_t pixel_mask;          // (1 << bits) - 1
  std::uint8_t bits_shift;          // log2 bits
  std::uint8_t pixels_per_byte;     // 8 / bits
  std::uint8_t ppb_shift;           // log2 pixels_per_byte
  std::uint8_t colour_mask;         // (1 << (bits * planes)) - 1, in 8 bits
};
static_assert(sizeof(DrawState) == 32);

// Makes the mode named by the letter (a 16-bit value) the current drawing state.
// Any other value changes nothing but lets the adapter probe run.
void select_mode(std::uint16_t letter);

// pixel_mask, bits_shift, pixels_per_byte, ppb_shift and colour_mask from the
// state's bits and extra_planes.
void derive_pixel_constants();

// The row bytes of the current target's layout for a width: what a row of that many
// pixels takes at pixels_per_byte pixels a byte.
std::uint16_t screen_row_bytes(std::uint16_t width);

}  // namespace lib
