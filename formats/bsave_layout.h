// BSAVE screen images: a copy of a display adapter's screen memory behind a 7-byte
// header, or the same memory packed in Vendal blocks (formats/vendal_layout.h). The
// amount of screen data tells which screen it was: CGA 320x200 in 4 colours, 640x350 in
// 2, Hercules 720x348 in 2.
//
//   0  kind 0xFD or 0xFE        5  length of the screen data; 0: packed, and then
//   1  segment (not used)          7  total bytes once unpacked
//   3  offset (not used)           9  block count (above 4,096: one block from offset 7)
//                                 11  the Vendal packed blocks
//
// Screen data: CGA and Hercules keep their rows interleaved in banks of 8,192 bytes
// (CGA: even rows in bank 0, odd rows in bank 1; Hercules: row r in bank r % 4), the
// 640x350 screen keeps them one after another; top row first.
//
// Tolerated when read:
//   either_kind             0xFD and 0xFE are read alike (readers/bsave_reader.cpp)
//   load_address_not_used   the segment and offset the data were saved from change nothing
//   bsave_screens           a data size anywhere in a screen's window (below): dumps of a
//                           whole adapter's memory are longer than the rows
//   bsave_max_blocks        a block count above it is no count: the words are the first
//                           block's sizes (below)
//   cga_palette_as_saved    the paint program's palette number and background are kept
//                           as the image holds them, in range or not
// The records are byte-aligned views of the file bytes; words are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/memory.h"

namespace formats {

struct BsaveHeader {
  std::uint8_t kind;
  platform::Le16 segment;
  platform::Le16 offset;
  platform::Le16 length;
};
static_assert(sizeof(BsaveHeader) == 7);
static_assert(offsetof(BsaveHeader, kind) == 0 && offsetof(BsaveHeader, segment) == 1 &&
              offsetof(BsaveHeader, offset) == 3 && offsetof(BsaveHeader, length) == 5);

// The two words after a header of length 0.
struct BsavePackedHeader {
  platform::Le16 total;
  platform::Le16 block_count;
};
static_assert(sizeof(BsavePackedHeader) == 4);
static_assert(offsetof(BsavePackedHeader, total) == 0 &&
              offsetof(BsavePackedHeader, block_count) == 2);

inline constexpr std::uint8_t bsave_kind_fd = 0xFD;
inline constexpr std::uint8_t bsave_kind_fe = 0xFE;
// Whether a file's first bytes are a BSAVE image's: either kind, then the low byte of the
// segment and the whole offset 0, as they are for screen memory (B800:0000, B000:0000).
constexpr bool is_bsave(std::span<const std::uint8_t> first) {
  return first.size() >= 5 && (first[0] == bsave_kind_fd || first[0] == bsave_kind_fe) &&
         first[1] == 0 && first[3] == 0 && first[4] == 0;
}

// Quirk: a file of one packed block carries no count word, and a count that large could
// not be one.
//
// More blocks than this: the data are one block that starts at the total word.
inline constexpr std::uint16_t bsave_max_blocks = 4096;

// The screens, told apart by the size of their data.
struct BsaveScreen {
  std::uint16_t min_size, max_size;
  char mode;
  std::uint16_t width, height;
  std::uint8_t bits;
  std::uint16_t banks, bank_size;
};
// Quirk: dumps of a whole adapter's memory are longer than the screen's rows.
//
// Each screen takes any data size from min_size to max_size.
inline constexpr BsaveScreen bsave_screens[] = {
    {16192, 16512, 'A', 320, 200, 2, 2, 8192},
    {28000, 28160, 'E', 640, 350, 1, 1, 0},
    {32406, 32768, 'H', 720, 348, 1, 4, 8192},
};
// Where screen row r (0 = top) lies in the screen data.
constexpr std::uint32_t bsave_row_offset(const BsaveScreen& s, std::uint32_t r) {
  const std::uint32_t row_bytes = std::uint32_t{s.width} * s.bits / 8;
  return (r % s.banks) * s.bank_size + (r / s.banks) * row_bytes;
}
// The screen of a data size, or null.
constexpr const BsaveScreen* bsave_screen(std::uint32_t data_size) {
  for (const BsaveScreen& s : bsave_screens) {
    if (data_size >= s.min_size && data_size <= s.max_size) return &s;
  }
  return nullptr;
}
// Every row a screen copies lies inside its smallest data size, so rows are only ever
// taken from bytes the file gave.
static_assert([] {
  for (const BsaveScreen& s : bsave_screens) {
    const std::uint32_t row_bytes = std::uint32_t{s.width} * s.bits / 8;
    for (std::uint32_t r = 0; r < s.height; ++r) {
      if (bsave_row_offset(s, r) + row_bytes > s.min_size) return false;
    }
  }
  return true;
}());

// The paint program leaves "Vendraw" and a 0 byte at offset 8,000 of a CGA screen, and
// its CGA palette number and background colour at 8,012 and 8,013.
inline constexpr std::uint16_t bsave_signature_offset = 8000;
inline constexpr char bsave_signature[8] = {'V', 'e', 'n', 'd', 'r', 'a', 'w', 0};
inline constexpr std::uint16_t bsave_palette_offset = 8012;

}  // namespace formats
