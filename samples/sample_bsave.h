// Writers of BSAVE screen images as bytes: the screen memory of a CGA, 640x350 or
// Hercules screen from picture rows (top row first), unpacked or in Vendal packed
// blocks. Plain C++, no test framework.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "samples/sample_vendal.h"

namespace samples {

enum class BsaveScreenKind { cga, ega_mono, hercules };

// The screen memory of `size` bytes (0: the smallest size of the screen) holding the
// rows, top row first, interleaved into the screen's banks; bytes no row covers are 0.
Bytes bsave_screen_memory(BsaveScreenKind kind, std::span<const Bytes> rows_top_first,
                          std::size_t size = 0);
// The paint program's signature and CGA palette in a CGA screen memory.
void put_bsave_signature(Bytes& screen, std::uint8_t palette, std::uint8_t background);
// A header of kind 0xFD and the screen memory as it is.
Bytes bsave_file(std::span<const std::uint8_t> screen, std::uint8_t kind = 0xFD);
// Length 0, the total, the block count and the screen memory cut into packed blocks of
// at most block_bytes unpacked bytes.
Bytes bsave_packed_file(std::span<const std::uint8_t> screen, std::uint16_t block_bytes,
                        std::uint8_t marker = 0xA5);

}  // namespace samples
