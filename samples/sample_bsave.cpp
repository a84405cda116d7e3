/*
 * Builds BSAVE files in two steps: rows are first laid out as screen memory, which is then wrapped
 * in a header, whole or cut into packed blocks. The signature goes into the screen memory between
 * the two steps.
 */
#include "samples/sample_bsave.h"

#include <algorithm>
#include <cstring>

namespace samples {
namespace {

// bank_size is the distance between bank starts; min_size ends with the last row of the last bank,
// for Hercules 3 * 8192 + 87 * 90 = 32406.
struct Geometry {
  std::size_t rows, row_bytes, banks, bank_size, min_size;
};
Geometry geometry(BsaveScreenKind kind) {
  switch (kind) {
    case BsaveScreenKind::cga:
      return {200, 80, 2, 8192, 16192};
    case BsaveScreenKind::ega_mono:
      return {350, 80, 1, 0, 28000};
    case BsaveScreenKind::hercules:
      break;
  }
  return {348, 90, 4, 8192, 32406};
}

}  // namespace

Bytes bsave_screen_memory(BsaveScreenKind kind, std::span<const Bytes> rows_top_first,
                          std::size_t size) {
  const Geometry g = geometry(kind);
  Bytes screen(size != 0 ? size : g.min_size, 0);
  for (std::size_t r = 0; r < rows_top_first.size() && r < g.rows; ++r) {
    // CGA row 3 is the second row of bank 1: 8192 + 80 = 8272.
    const std::size_t at = (r % g.banks) * g.bank_size + (r / g.banks) * g.row_bytes;
    std::memcpy(screen.data() + at, rows_top_first[r].data(),
                std::min(rows_top_first[r].size(), g.row_bytes));
  }
  return screen;
}

void put_bsave_signature(Bytes& screen, std::uint8_t palette, std::uint8_t background) {
  static const char text[8] = {'V', 'e', 'n', 'd', 'r', 'a', 'w', 0};
  // The 100 rows of CGA bank 0 end at 8000, so these bytes lie in the gap before bank 1 and cover
  // no pixels.
  std::memcpy(screen.data() + 8000, text, 8);
  screen[8012] = palette;
  screen[8013] = background;
}

Bytes bsave_file(std::span<const std::uint8_t> screen, std::uint8_t kind) {
  Bytes out{kind};
  put16(out, 0xB800);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(screen.size()));
  append(out, screen);
  return out;
}

Bytes bsave_packed_file(std::span<const std::uint8_t> screen, std::uint16_t block_bytes,
                        std::uint8_t marker) {
  Bytes blocks;
  std::uint16_t count = 0;
  // block_bytes must not be 0, or the loop would not advance. 16192 bytes cut at 8000 give blocks
  // of 8000, 8000 and 192.
  for (std::size_t at = 0; at < screen.size(); at += block_bytes) {
    const std::size_t n = std::min<std::size_t>(block_bytes, screen.size() - at);
    append(blocks, pack_block(screen.subspan(at, n), marker));
    ++count;
  }
  Bytes out{0xFD};
  put16(out, 0xB800);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(screen.size()));
  put16(out, count);
  append(out, blocks);
  return out;
}

}  // namespace samples
