// Rows of pictures whose pixels are 3, 5, 6 or 7 bits a plane, as the readers give them
// (the Picture layout): a row's bits run on from byte to byte, most significant first,
// so that a pixel may start in one byte and end in the next, and only each row starts
// on a byte of its own. The drawing target knows no such layout: it takes
// 8 >> floor(log2 bits) pixels to a byte, as a display's memory holds them.
#pragma once

#include <cstdint>

#include "lib/picture/picture.h"

namespace zorvel {

// Whether a plane's pixels are fields that run on across bytes.
constexpr bool fields_run_on(std::uint8_t bits) { return bits < 8 && (bits & (bits - 1)) != 0; }

// The colour indices of the n pixels from column x of row y: plane k's field gives
// bits k x bits and up of an index, as the planes of every other layout do. Only the
// bytes that hold those fields are read.
void get_run_on_indices(const lib::Picture& picture, std::uint32_t y, std::uint32_t x,
                        std::uint32_t n, std::uint8_t* indices);

}  // namespace zorvel
