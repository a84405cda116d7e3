// Rows of 16-colour pictures in four planes of one bit a pixel (the layout every
// planar reader gives) as Targa pixels, read straight from the planes: plane k gives
// bit k of a pixel's colour index, as the drawing target reads it, and a plane byte
// holds eight pixels, leftmost in bit 7.
#pragma once

#include <cstdint>

#include "platform/hot_loop.h"

namespace zorvel {

// n pixels from the first bytes of one row of each plane: `colours` are the 16
// pixel values, `pairs` the table of colour pairs built from them (entry lo + 16 x hi
// holds colour lo, then colour hi, as the two pixels lie in the file). Runs the run's
// form of four_plane_rows.
void put_four_planes(std::uint8_t* out, const std::uint8_t* const* planes, std::uint32_t n,
                     const std::uint16_t* colours, const std::uint32_t* pairs);

using FourPlanesForm = void(std::uint8_t* out, const std::uint8_t* const* planes, std::uint32_t n,
                            const std::uint16_t* colours, const std::uint32_t* pairs);

// The forms of put_four_planes, which give the same bytes:
//   "AVX2, 32 pixels at a time": byte shuffles, the portable form for the last pixels;
//   "portable": plain C++, a plane byte (8 pixels) at a time through the table of pairs.
extern const platform::HotLoop<FourPlanesForm> four_plane_rows;

}  // namespace zorvel
