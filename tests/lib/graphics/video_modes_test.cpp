/*
 * Checks the drawing state and row table that select_mode sets up for each mode letter, and what
 * the detected adapter changes in them. A row table holds one 32-bit offset for each y, with y = 0
 * on the bottom line, and lives in a near heap block that the next selection replaces. Selecting a
 * mode also triggers the adapter probe, which runs once in a run. Tests that vary the display
 * therefore build a new machine for each profile, while the others select many modes on one.
 */
#include "lib/graphics/video_modes.h"

#include <gtest/gtest.h>

#include "lib/graphics/graphics_data.h"
#include "lib/memory/near_heap.h"
#include "tests/lib/graphics/graphics_fixture.h"
#include "tests/support/heap_check.h"

namespace {

using lib::DrawState;

// Reads the offset of line y from the current row table. A mode must have been selected, since the
// table pointer is 0 before that, and y must be below the screen height, because nothing here
// checks it.
std::uint32_t entry(const DrawState& s, std::uint16_t y) {
  return lib::near_ref<lib::Le32>(static_cast<lib::near_ptr>(s.row_table + 4 * y));
}

// Every letter on a plain colour display: geometry, layout, plane access, segment and
// the row table's first, second and last entries (y = top, top - 1, 0).
TEST(SelectMode, EveryLetter) {
  // The offsets follow from the bank mask. In mode 'A' the bottom line is number 199 from the top:
  // 199 & 1 selects bank 1 at 0x2000, and 99 full rows of 80 bytes add 0x1EF0, giving 0x3EF0.
  // Unbanked modes simply multiply, as in 'G', where 349 * 80 = 0x6D10.
  const struct {
    char letter;
    std::uint16_t width, height;
    std::uint8_t bits, extra_planes;
    std::uint16_t seg, bank_mask;
    std::uint8_t kind;
    std::uint16_t stride;
    std::uint8_t colour_mask, pixels_per_byte;
    std::uint16_t row_bytes;
    std::uint32_t second_line, bottom_line;  // offsets of y = height - 2 and y = 0
  } cases[] = {
      {'A', 320, 200, 2, 0, 0xB800, 1, 0, 0, 3, 4, 80, 0x2000, 0x3EF0},
      {'B', 320, 200, 4, 0, 0xB800, 3, 0, 0, 15, 2, 160, 0x2000, 0x7EA0},
      {'C', 640, 200, 1, 0, 0xB800, 1, 0, 0, 1, 8, 80, 0x2000, 0x3EF0},
      {'D', 640, 200, 1, 3, 0xA000, 0, 2, 0, 15, 8, 80, 80, 0x3E30},
      {'E', 640, 350, 1, 0, 0xA000, 0, 2, 0, 1, 8, 80, 80, 0x6D10},
      {'F', 640, 350, 1, 1, 0xA000, 0, 2, 0, 3, 8, 80, 80, 0x6D10},
      {'G', 640, 350, 1, 3, 0xA000, 0, 2, 0, 15, 8, 80, 80, 0x6D10},
      {'H', 720, 348, 1, 0, 0xB000, 3, 0, 0, 1, 8, 90, 0x2000, 0x7E3C},
      {'I', 320, 200, 2, 1, 0xB800, 1, 1, 0x400, 15, 4, 80, 0x2000, 0x3EF0},
      {'J', 320, 200, 1, 3, 0xA000, 0, 2, 0, 15, 8, 40, 40, 0x1F18},
      {'K', 640, 400, 1, 0, 0xB800, 3, 0, 0, 1, 8, 80, 0x2000, 0x7EF0},
      {'L', 320, 200, 8, 0, 0xD000, 0, 0, 0, 0xFF, 1, 320, 320, 0xF8C0},
      {'M', 640, 480, 1, 3, 0xA000, 0, 2, 0, 15, 8, 80, 80, 0x95B0},
      {'N', 720, 348, 1, 3, 0xB000, 3, 4, 0, 15, 8, 90, 0x2000, 0x7E3C},
      {'O', 640, 480, 1, 0, 0xA000, 0, 2, 0, 1, 8, 80, 80, 0x95B0},
      {'P', 800, 600, 1, 0, 0xA000, 0, 2, 0, 1, 8, 100, 100, 0xE9FC},
      {'Q', 800, 600, 1, 3, 0xA000, 0, 2, 0, 15, 8, 100, 100, 0xE9FC},
      {'0', 80, 25, 8, 0, 0xB800, 0, 0, 0, 0xFF, 1, 80, 80, 0x780},
      {'1', 160, 25, 8, 0, 0xB800, 0, 0, 0, 0xFF, 1, 160, 160, 0xF00},
      {'2', 160, 25, 8, 0, 0xB000, 0, 0, 0, 0xFF, 1, 160, 160, 0xF00},
      {'3', 160, 43, 8, 0, 0xB800, 0, 0, 0, 0xFF, 1, 160, 160, 0x1A40},
  };
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  // With this display all three adapter flags are 0, so the table shows the plain variant of the
  // letters that depend on hardware: 'L' at 0xD000, '3' with 43 lines, and 'E' and 'F' with kind
  // 2.
  pc.profile.display = platform::plain_colour_display();
  pc.run([&] {
    // All letters share one machine, so each selection must also overwrite whatever the previous
    // mode left in the state.
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "mode " << c.letter);
      lib::select_mode(static_cast<std::uint16_t>(c.letter));
      const DrawState& s = lib::draw_state();
      EXPECT_EQ(s.current_mode_letter, c.letter);
      EXPECT_EQ(s.bits, c.bits);
      EXPECT_EQ(s.extra_planes, c.extra_planes);
      EXPECT_EQ(s.screen_seg, c.seg);
      EXPECT_EQ(s.bank_mask, c.bank_mask);
      EXPECT_EQ(s.current_plane, 0);
      EXPECT_EQ(s.plane_access, c.kind);
      EXPECT_EQ(s.select_plane, c.kind);
      EXPECT_EQ(s.plane_stride, c.stride);
      EXPECT_EQ(s.colour_mask, c.colour_mask);
      EXPECT_EQ(s.pixels_per_byte, c.pixels_per_byte);
      EXPECT_EQ(s.pixel_mask, (1u << c.bits) - 1);
      // The shifts are base-2 logarithms: 4 bits a pixel needs a shift of 2, and its 2 pixels a
      // byte a shift of 1.
      EXPECT_EQ(1u << s.bits_shift, c.bits);
      EXPECT_EQ(1u << s.ppb_shift, c.pixels_per_byte);
      EXPECT_EQ(lib::screen_row_bytes(c.width), c.row_bytes);
      EXPECT_EQ(s.x_min, 0);
      EXPECT_EQ(s.y_min, 0);
      // A new mode opens the window to the full screen, so x_max and y_max start out equal to
      // max_x and max_y.
      EXPECT_EQ(s.x_max, c.width - 1);
      EXPECT_EQ(s.y_max, c.height - 1);
      EXPECT_EQ(s.max_x, c.width - 1);
      EXPECT_EQ(s.max_y, c.height - 1);
      // The checks below read through this pointer, so a zero must stop the test here.
      ASSERT_NE(s.row_table, 0);
      // The block's header lies in the four bytes before it. Its size is four bytes for each line,
      // for example 1,400 for 350 lines.
      EXPECT_EQ(lib::near_ref<lib::BlockHeader>(s.row_table - 4).size, c.height * 4);
      EXPECT_EQ(entry(s, c.height - 1), 0u);  // the top line
      EXPECT_EQ(entry(s, c.height - 2), c.second_line);
      EXPECT_EQ(entry(s, 0), c.bottom_line);
    }
    EXPECT_TRUE(heap_check::memory_intact(lib::pc()));
  });
}

// The banked layouts line by line, as given for the CGA and Hercules screens.
TEST(SelectMode, BankedRowTables) {
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  pc.run([] {
    lib::select_mode('A');
    // The reference stays valid across the second select_mode, and entry fetches the table pointer
    // anew on each call, so the later checks see the table of mode 'H'.
    const DrawState& s = lib::draw_state();
    EXPECT_EQ(entry(s, 199), 0u);
    EXPECT_EQ(entry(s, 198), 0x2000u);
    EXPECT_EQ(entry(s, 197), 80u);
    EXPECT_EQ(entry(s, 0), 0x3EF0u);
    lib::select_mode('H');
    EXPECT_EQ(entry(s, 347), 0u);
    EXPECT_EQ(entry(s, 346), 0x2000u);
    EXPECT_EQ(entry(s, 345), 0x4000u);
    EXPECT_EQ(entry(s, 344), 0x6000u);
    EXPECT_EQ(entry(s, 343), 90u);
    // The bottom line is number 347 from the top. 347 & 3 selects bank 3 at 0x6000, and 86 full
    // rows of 90 bytes add 0x1E3C.
    EXPECT_EQ(entry(s, 0), 0x7E3Cu);
  });
}

// What the adapter facts and the BIOS data area change.
TEST(SelectMode, HardwareDependentEntries) {
  using platform::DisplayProfile;
  // The stored byte is one less than the line count. A value of 24 makes mode '3' use 43 lines,
  // while 25 is taken as 26 lines. The 255 case needs a sum wider than a byte, since 256 would
  // otherwise wrap to 0.
  const auto with_rows = [](std::uint8_t rows_minus_one) {
    DisplayProfile d = platform::vga_display();
    d.text_rows_minus_one = rows_minus_one;
    return d;
  };
  // Both page cases fit the rule that bits 3 to 5 count steps of 0x400: 0x3F holds 7 there and
  // gives 0x1C00, 0x0F holds 1 and gives 0x0400.
  const auto pcjr_page = [](std::uint8_t page) {
    DisplayProfile d = platform::pcjr_display();
    d.pcjr_page_register = page;
    return d;
  };
  const struct {
    const char* name;
    DisplayProfile display;
    char letter;
    std::uint16_t seg, height;
    std::uint8_t kind;
  } cases[] = {
      {"'3' with 50 lines", with_rows(49), '3', 0xB800, 50, 0},
      {"'3' with 25 lines", with_rows(24), '3', 0xB800, 43, 0},
      {"'3' with 26 lines", with_rows(25), '3', 0xB800, 26, 0},
      {"'3' with 256 lines", with_rows(255), '3', 0xB800, 256, 0},
      {"'1' ignores the line count", with_rows(49), '1', 0xB800, 25, 0},
      {"'L' on VGA", platform::vga_display(), 'L', 0xA000, 200, 0},
      {"'L' on MCGA", platform::mcga_display(), 'L', 0xA000, 200, 0},
      {"'L' on a VGA BIOS with an EGA display", platform::vga_bios_ega_display(), 'L', 0xD000, 200,
       0},
      {"'L' on EGA", platform::ega_display(false), 'L', 0xD000, 200, 0},
      {"'B' on a PCjr, page register 3Fh", pcjr_page(0x3F), 'B', 0x1C00, 200, 0},
      {"'B' on a PCjr, page register 0Fh", pcjr_page(0x0F), 'B', 0x0400, 200, 0},
      {"'B' elsewhere", platform::vga_display(), 'B', 0xB800, 200, 0},
      {"'E' on EGA 64 KB", platform::ega_display(true), 'E', 0xA000, 350, 3},
      {"'F' on EGA 64 KB", platform::ega_display(true), 'F', 0xA000, 350, 3},
      {"'E' on EGA 256 KB", platform::ega_display(false), 'E', 0xA000, 350, 2},
      {"'F' on VGA", platform::vga_display(), 'F', 0xA000, 350, 2},
      {"'G' on EGA 64 KB stays kind 2", platform::ega_display(true), 'G', 0xA000, 350, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own machine, because the adapter facts are found once in a run and a
    // second profile would go unnoticed.
    test_pc::TestPc pc;
    graphics_test::use_graphics(pc);
    pc.profile.display = c.display;
    pc.run([&] {
      lib::select_mode(static_cast<std::uint16_t>(c.letter));
      const DrawState& s = lib::draw_state();
      EXPECT_EQ(s.screen_seg, c.seg);
      EXPECT_EQ(s.max_y, c.height - 1);
      EXPECT_EQ(s.y_max, c.height - 1);
      EXPECT_EQ(s.plane_access, c.kind);
      EXPECT_EQ(s.select_plane, c.kind);
      EXPECT_EQ(lib::near_ref<lib::BlockHeader>(s.row_table - 4).size, c.height * 4);
    });
  }
}

// The start state is mode 'C' without a row table; a value that is no mode letter
// changes nothing but lets the probe run.
TEST(SelectMode, StartStateAndNonLetters) {
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  // A VGA makes the probe visible: vga_256 must go from 0 to 1 even though no mode gets selected.
  pc.profile.display = platform::vga_display();
  pc.run([] {
    const DrawState& s = lib::draw_state();
    EXPECT_EQ(s.current_mode_letter, 'C');
    EXPECT_EQ(s.row_table, 0);
    EXPECT_EQ(s.screen_seg, 0xB800);
    EXPECT_EQ(s.x_max, 639);
    EXPECT_EQ(s.y_max, 199);
    EXPECT_EQ(s.colour_mask, 1);
    EXPECT_EQ(s.pixels_per_byte, 8);

    const std::vector<std::uint8_t> start = graphics_test::state_bytes();
    const std::uint16_t heap = lib::near_bytes_free();
    // The first four are the ASCII neighbours of the valid ranges: 'R' after 'Q', '@' before 'A',
    // '4' after '3' and '/' before '0'. 0x61 is a lower-case 'a'. The last two have 'A' and '1' in
    // their low byte, so the full 16-bit value must be tested.
    for (const std::uint16_t m : {0x52, 0x40, 0x34, 0x2F, 0x61, 0x141, 0x3031}) {
      SCOPED_TRACE(m);
      lib::select_mode(m);
      EXPECT_EQ(graphics_test::state_bytes(), start);
    }
    // A rejected value must not take a row table from the heap either.
    EXPECT_EQ(lib::near_bytes_free(), heap);
    EXPECT_EQ(lib::graphics_init().adapter_probe_pending, 0);
    EXPECT_EQ(lib::adapter_facts().vga_256, 1);
  });
}

// Each selection gives the previous row table back before it takes a new one.
TEST(SelectMode, ReplacesTheRowTable) {
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  pc.run([] {
    lib::select_mode('M');
    // The baseline already includes one row table for mode 'M', 480 * 4 = 1,920 bytes.
    const std::uint16_t after_first = lib::near_bytes_free();
    // Starts with 'A' and ends with 'M', so tables of 800 and 1,920 bytes alternate. The call
    // after the loop then replaces 'M' with itself, and a table left unreleased along the way
    // would lower the final count.
    for (int i = 0; i < 20; ++i) lib::select_mode(i % 2 ? 'M' : 'A');
    lib::select_mode('M');
    EXPECT_EQ(lib::near_bytes_free(), after_first);
    EXPECT_TRUE(heap_check::memory_intact(lib::pc()));
  });
}

}  // namespace
