/*
 * Runs the same BIOS queries and memory reads on several simulated display adapters and compares
 * each set of answers with a table of expected ones.
 */
#include <gtest/gtest.h>

#include "lib/graphics/bios_services.h"
#include "tests/support/test_pc.h"

namespace {

struct Answers {
  std::uint8_t model;
  bool ega_bios;  // save pointer set and "IBM" in the video ROM
  std::uint8_t ega_memory_bits;
  bool mode_256;     // 1Bh answered, functionality byte 2 bit 3
  int display_code;  // BL of 1A00h, -1 when not answered
};

Answers probe() {
  Answers a{};
  a.model = lib::rom_model_byte();
  const auto& mem = platform::machine().mem;
  a.ega_bios = lib::bios_data_dword(0xA8) != 0 && mem.read8(0xC000, 0x1E) == 'I' &&
               mem.read8(0xC000, 0x1F) == 'B' && mem.read8(0xC000, 0x20) == 'M';
  // The bits stay unshifted: 256 KB gives 0x60, while 64 KB gives 0x00, just like the rows without
  // an EGA BIOS, so only ega_bios tells those apart.
  a.ega_memory_bits = lib::bios_data_byte(0x87) & 0x60;
  lib::StackSpace buffer(64);
  platform::Regs r;
  r.ax = 0x1B00;
  r.es = lib::data_segment();
  r.di = buffer.address();
  lib::video_bios(r);
  // Without the 1Bh echo in AL the buffer is not read, and mode_256 keeps the false from a{}.
  if (r.al() == 0x1B) {
    // The buffer begins with a far pointer, offset word first, and the flag byte is read through
    // it.
    const platform::segment_t seg = lib::near_word(buffer.address() + 2);
    const std::uint16_t off = lib::near_word(buffer.address());
    a.mode_256 = (mem.read8(seg, static_cast<std::uint16_t>(off + 2)) & 0x08) != 0;
  }
  platform::Regs c;
  c.ax = 0x1A00;
  lib::video_bios(c);
  // BL is 0 to 255, so -1 cannot be mistaken for a code.
  a.display_code = c.al() == 0x1A ? c.bl() : -1;
  return a;
}

TEST(Bios, DisplayProfiles) {
  const struct {
    const char* name;
    platform::DisplayProfile display;
    Answers want;
  } cases[] = {
      {"plain colour", platform::plain_colour_display(), {0xFC, false, 0x00, false, -1}},
      {"PCjr", platform::pcjr_display(), {0xFD, false, 0x00, false, -1}},
      {"EGA 64 KB", platform::ega_display(true), {0xFC, true, 0x00, false, -1}},
      {"EGA 256 KB", platform::ega_display(false), {0xFC, true, 0x60, false, -1}},
      {"VGA", platform::vga_display(), {0xFC, true, 0x60, true, 8}},
  };
  for (const auto& c : cases) {
    // Each row gets its own machine, its display set before probe() runs.
    test_pc::TestPc pc;
    pc.profile.display = c.display;
    Answers got{};
    pc.run([&] { got = probe(); });
    EXPECT_EQ(got.model, c.want.model) << c.name;
    EXPECT_EQ(got.ega_bios, c.want.ega_bios) << c.name;
    EXPECT_EQ(got.ega_memory_bits, c.want.ega_memory_bits) << c.name;
    EXPECT_EQ(got.mode_256, c.want.mode_256) << c.name;
    EXPECT_EQ(got.display_code, c.want.display_code) << c.name;
  }
}

}  // namespace
