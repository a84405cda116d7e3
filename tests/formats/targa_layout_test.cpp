/*
 * Pins the Targa header's bytes, the colour map entry sizes and the packing of 5-bit colours to
 * literal values.
 */
#include "formats/targa_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string bytes_of(const formats::TargaHeader& h) {
  std::string s(sizeof h, '\0');
  std::memcpy(s.data(), &h, sizeof h);
  return s;
}

TEST(TargaLayout, HeaderZorvelWrites) {
  // The length 18 keeps the zero bytes, where the literal alone would end the string; 320 is
  // 0x0140, stored low byte first.
  EXPECT_EQ(
      bytes_of(formats::targa_header_for(320, 200)),
      std::string("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x01\xC8\x00\x10\x00", 18));
  EXPECT_EQ(bytes_of(formats::targa_header_for(1, 1)).substr(12, 4),
            std::string("\x01\x00\x01\x00", 4));
  EXPECT_EQ(formats::targa_colour_map_entry_bytes(15), 2u);
  EXPECT_EQ(formats::targa_colour_map_entry_bytes(24), 3u);
  EXPECT_EQ(formats::targa_colour_map_entry_bytes(32), 4u);
  constexpr std::uint16_t c = formats::targa_colour(31, 1, 16);
  static_assert(formats::targa_red(c) == 31 && formats::targa_green(c) == 1 &&
                formats::targa_blue(c) == 16);
  // Red starts at bit 10, green at bit 5: 31744 + 32 + 16 = 31792.
  EXPECT_EQ(c, 31 * 1024 + 32 + 16);
}

}  // namespace
