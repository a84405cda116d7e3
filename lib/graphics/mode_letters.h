// The mode letters: one character naming a display layout, '0' to '3' for text screens
// and 'A' to 'Q' for graphics. Pictures say with one for which display they were made
// (a Vendal file's video mode byte), KELVAT writes 'L', 'M' or 'G', ZORVEL reads 4- and
// 16-colour pictures in the layouts of 'A' and 'J'. Here is each letter's row of the
// mode table as a constant: graphics_data.h lays the rows into the data segment for
// select_mode, and a program that needs a letter's colour count or pixel layout, as
// KELVAT does without carrying the graphics kernel, reads it from the same row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lib {

namespace mode_letter {
inline constexpr std::uint8_t first_graphics = 'A';
inline constexpr std::uint8_t last_graphics = 'Q';
inline constexpr std::uint8_t first_text = '0';
inline constexpr std::uint8_t last_text = '3';

inline constexpr std::uint8_t cga_4_colour = 'A';
inline constexpr std::uint8_t pcjr_16_colour = 'B';
inline constexpr std::uint8_t cga_2_colour = 'C';
inline constexpr std::uint8_t ega_16_colour = 'G';      // 640 x 350
inline constexpr std::uint8_t ega_320_16_colour = 'J';  // 320 x 200
inline constexpr std::uint8_t vga_256_colour = 'L';
inline constexpr std::uint8_t vga_16_colour = 'M';
inline constexpr std::uint8_t text_lines_of_display = '3';  // 43 lines, or the display's
}  // namespace mode_letter

// 'A' to 'Q', then '0' to '3'.
inline constexpr std::uint8_t graphics_mode_count =
    mode_letter::last_graphics - mode_letter::first_graphics + 1;
inline constexpr std::uint8_t text_mode_count =
    mode_letter::last_text - mode_letter::first_text + 1;
inline constexpr std::uint8_t mode_count = graphics_mode_count + text_mode_count;

// How the planes of a mode are reached; each kind has its own select_plane routine
// (draw_target.h).
namespace plane_access {
inline constexpr std::uint8_t packed = 0;     // one plane, nothing to select
inline constexpr std::uint8_t separate = 1;   // memory areas plane_stride paragraphs apart
inline constexpr std::uint8_t ega = 2;        // EGA/VGA map mask and read map select
inline constexpr std::uint8_t ega_pairs = 3;  // as ega, each plane a pair (EGA with 64 KB)
inline constexpr std::uint8_t incolor = 4;    // Hercules InColor plane registers
}  // namespace plane_access

// One row of the mode table with its letter and plane access kind.
struct ModeRow {
  std::uint8_t letter;
  std::uint16_t width;         // graphics: pixels per row; text: bytes per row
  std::uint16_t height;        // graphics: pixel rows; text: lines
  std::uint16_t bits;          // bits per pixel within one plane
  std::uint16_t extra_planes;  // planes - 1
  std::uint16_t screen_seg;    // display memory of plane 0
  std::uint16_t bank_mask;     // interleaved banks - 1 (0, 1 or 3)
  std::uint8_t access;         // plane access kind
};

inline constexpr std::array<ModeRow, mode_count> mode_rows{{
    {'A', 320, 200, 2, 0, 0xB800, 1, plane_access::packed},     // CGA 4-colour
    {'B', 320, 200, 4, 0, 0xB800, 3, plane_access::packed},     // PCjr/Tandy 16-colour
    {'C', 640, 200, 1, 0, 0xB800, 1, plane_access::packed},     // CGA 2-colour
    {'D', 640, 200, 1, 3, 0xA000, 0, plane_access::ega},        // EGA 16-colour
    {'E', 640, 350, 1, 0, 0xA000, 0, plane_access::ega_pairs},  // EGA 2-colour
    {'F', 640, 350, 1, 1, 0xA000, 0, plane_access::ega_pairs},  // EGA 4-colour
    {'G', 640, 350, 1, 3, 0xA000, 0, plane_access::ega},        // EGA 16-colour
    {'H', 720, 348, 1, 0, 0xB000, 3, plane_access::packed},     // Hercules monochrome
    {'I', 320, 200, 2, 1, 0xB800, 1, plane_access::separate},   // CGA with a second 16 KB plane
    {'J', 320, 200, 1, 3, 0xA000, 0, plane_access::ega},        // EGA 16-colour
    {'K', 640, 400, 1, 0, 0xB800, 3, plane_access::packed},     // 2-colour, four banks
    {'L', 320, 200, 8, 0, 0xD000, 0, plane_access::packed},     // 256-colour (0xA000 on VGA/MCGA)
    {'M', 640, 480, 1, 3, 0xA000, 0, plane_access::ega},        // VGA 16-colour
    {'N', 720, 348, 1, 3, 0xB000, 3, plane_access::incolor},    // Hercules InColor 16-colour
    {'O', 640, 480, 1, 0, 0xA000, 0, plane_access::ega},        // VGA/MCGA 2-colour
    {'P', 800, 600, 1, 0, 0xA000, 0, plane_access::ega},        // super VGA 2-colour
    {'Q', 800, 600, 1, 3, 0xA000, 0, plane_access::ega},        // super VGA 16-colour
    {'0', 80, 25, 8, 0, 0xB800, 0, plane_access::packed},       // 40 x 25 colour text
    {'1', 160, 25, 8, 0, 0xB800, 0, plane_access::packed},      // 80 x 25 colour text
    {'2', 160, 25, 8, 0, 0xB000, 0, plane_access::packed},      // 80 x 25 monochrome text
    {'3', 160, 43, 8, 0, 0xB800, 0, plane_access::packed},      // 43 lines, or the display's own
}};

constexpr bool is_graphics_letter(std::uint16_t letter) {
  return letter >= mode_letter::first_graphics && letter <= mode_letter::last_graphics;
}
constexpr bool is_text_letter(std::uint16_t letter) {
  return letter >= mode_letter::first_text && letter <= mode_letter::last_text;
}

// The row of a letter, graphics rows first; mode_count for a value that is no letter.
constexpr std::size_t mode_row_index(std::uint16_t letter) {
  if (is_graphics_letter(letter)) return letter - std::size_t{mode_letter::first_graphics};
  if (is_text_letter(letter))
    return graphics_mode_count + (letter - std::size_t{mode_letter::first_text});
  return mode_count;
}

// The rows are found by their letters' places: every row must stand at its letter's.
constexpr bool rows_stand_at_their_letters() {
  for (std::size_t i = 0; i < mode_count; ++i)
    if (mode_row_index(mode_rows[i].letter) != i) return false;
  return true;
}
static_assert(rows_stand_at_their_letters(), "a mode row out of its letter's place");

// A mode's colours: 2 to the power of bits x planes (256 for a text mode's 8 bits).
constexpr std::uint16_t mode_colours(const ModeRow& row) {
  return static_cast<std::uint16_t>(1u << (row.bits * (row.extra_planes + 1u)));
}
constexpr const ModeRow& mode_row(std::uint8_t letter) { return mode_rows[mode_row_index(letter)]; }

static_assert(mode_colours(mode_row(mode_letter::vga_256_colour)) == 256);
static_assert(mode_colours(mode_row(mode_letter::vga_16_colour)) == 16);
static_assert(mode_colours(mode_row(mode_letter::ega_16_colour)) == 16);

}  // namespace lib
