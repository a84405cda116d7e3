#include "lib/picture/picture.h"

namespace lib {
namespace {

// The 16 colours of the EGA and VGA default palette, 6 bits per component.
constexpr std::uint8_t standard_colours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

}  // namespace

// The standard colours, three ramps of 16 mixed shades (yellow, cyan, magenta) and
// three ramps of 64 pure shades (red, green, blue).
void default_palette_256(near_ptr destination) {
  std::uint8_t* out = near_bytes(destination, rgb256_payload_bytes);
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) *out++ = standard_colours[i][c];

  constexpr bool mixes[3][3] = {{true, true, false}, {false, true, true}, {true, false, true}};
  for (const auto& mix : mixes)
    for (int i = 0; i < 16; ++i)
      for (int c = 0; c < 3; ++c) *out++ = mix[c] ? static_cast<std::uint8_t>(3 + 4 * i) : 0;

  for (int component = 0; component < 3; ++component)
    for (int v = 0; v < 64; ++v)
      for (int c = 0; c < 3; ++c) *out++ = c == component ? static_cast<std::uint8_t>(v) : 0;
}

}  // namespace lib
