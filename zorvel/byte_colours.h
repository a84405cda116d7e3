// Rows of 256-colour pictures, one byte a pixel, as Targa pixels: each index through
// the picture's table of 256 pixel values. It is the inner loop of every GIF, of
// 256-colour PCX and Vendal pictures and of the pictures read through the drawing
// target, and on a batch of small GIFs it is second only to the decoder.
#pragma once

#include <cstdint>

#include "platform/hot_loop.h"

namespace zorvel {

// n pixels, colours[indices[i]] for each i, little-endian words from `out` on. `colours`
// holds 256 entries whatever the picture's number of colours. Runs the run's form of
// byte_colour_rows.
void put_colours(std::uint8_t* out, const std::uint8_t* indices, std::uint32_t n,
                 const std::uint16_t* colours);

using ByteColoursForm = void(std::uint8_t* out, const std::uint8_t* indices, std::uint32_t n,
                             const std::uint16_t* colours);

// The forms of put_colours, which give the same bytes:
//   "AVX-512, 32 pixels at a time": the 256 entries in eight registers, looked up by word
//     permutes and chosen between by the two high bits of the index, the portable form
//     for the last pixels;
//   "portable": plain C++, four lookups a store.
extern const platform::HotLoop<ByteColoursForm> byte_colour_rows;

}  // namespace zorvel
