// Rows of 16-colour pictures in four planes of one bit a pixel (the layout every
// planar reader gives) as Targa pixels, read straight from the planes: plane k gives
// bit k of a pixel's colour index, as the drawing target reads it, and a plane byte
// holds eight pixels, leftmost in bit 7.
#pragma once

#include <cstdint>

namespace zorvel {

// n pixels from the first bytes of one row of each plane: `colours` are the 16
// pixel values, `pairs` the table of colour pairs built from them (entry lo + 16 x hi
// holds colour lo, then colour hi, as the two pixels lie in the file). The run's
// forms record (platform::forms) chooses between the two forms below.
void put_four_planes(std::uint8_t* out, const std::uint8_t* const* planes, std::uint32_t n,
                     const std::uint16_t* colours, const std::uint32_t* pairs);

// The portable form: a plane byte at a time through the table of pairs.
void put_four_planes_portable(std::uint8_t* out, const std::uint8_t* const* planes, std::uint32_t n,
                              const std::uint16_t* colours, const std::uint32_t* pairs);
// The fast form: 32 pixels at a time through byte shuffles. Only for a host whose
// forms name it (platform::Forms::four_planes_avx2).
void put_four_planes_avx2(std::uint8_t* out, const std::uint8_t* const* planes, std::uint32_t n,
                          const std::uint16_t* colours, const std::uint32_t* pairs);

}  // namespace zorvel
