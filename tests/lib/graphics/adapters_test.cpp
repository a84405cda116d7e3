/*
 * Runs lib::detect_adapters on emulated machines and checks the three flags it derives from each
 * display profile. Each case in the table pairs a profile, often a stock one with a single field
 * altered, with the expected flags; the probe runs inside pc.run, and the copied result is
 * compared after the run ends. The pending flag in graphics_init ties the two tests together: it
 * is 1 until the first call and 0 afterwards, and a later call leaves the facts as they are.
 */
#include "lib/graphics/adapters.h"

#include <gtest/gtest.h>

#include <functional>

#include "lib/graphics/graphics_data.h"
#include "tests/lib/graphics/graphics_fixture.h"

namespace {

struct Facts {
  std::uint16_t is_pcjr, ega_64k, vga_256;
  bool operator==(const Facts&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Facts& f) {
    return out << "pcjr " << f.is_pcjr << " ega_64k " << f.ega_64k << " vga_256 " << f.vga_256;
  }
};

// Copies the flags out by value, so that a result taken inside pc.run can still be compared after
// the run has ended.
Facts facts() {
  const lib::AdapterFacts& a = lib::adapter_facts();
  return {a.is_pcjr, a.ega_64k, a.vga_256};
}

// The profile is taken by value, so the change touches a private copy and one stock profile can
// serve as the base of several cases.
platform::DisplayProfile changed(platform::DisplayProfile d,
                                 const std::function<void(platform::DisplayProfile&)>& change) {
  change(d);
  return d;
}

TEST(DetectAdapters, EachMachineProfile) {
  using platform::DisplayProfile;
  // The EGA rows alter one condition at a time, starting from a 64 KB card. For example 0x9F is
  // 1001 1111 in binary: bits 5 and 6 are both 0, so ega_64k stays 1, while 0x20 and 0x40 each set
  // one of them and clear the flag. The flags are independent of each other, as the last row
  // expects both is_pcjr and vga_256.
  const struct {
    const char* name;
    DisplayProfile display;
    Facts want;
  } cases[] = {
      {"plain colour", platform::plain_colour_display(), {0, 0, 0}},
      {"PCjr", platform::pcjr_display(), {1, 0, 0}},
      {"EGA 64 KB", platform::ega_display(true), {0, 1, 0}},
      {"EGA 256 KB", platform::ega_display(false), {0, 0, 0}},
      {"EGA 128 KB (memory bits 01)",
       changed(platform::ega_display(true), [](DisplayProfile& d) { d.ega_info = 0x20; }),
       {0, 0, 0}},
      {"EGA memory bits 10",
       changed(platform::ega_display(true), [](DisplayProfile& d) { d.ega_info = 0x40; }),
       {0, 0, 0}},
      {"EGA bits outside 5-6 set, 64 KB",
       changed(platform::ega_display(true), [](DisplayProfile& d) { d.ega_info = 0x9F; }),
       {0, 1, 0}},
      {"save pointer without the IBM video ROM",
       changed(platform::ega_display(true), [](DisplayProfile& d) { d.video_rom_ibm = false; }),
       {0, 0, 0}},
      {"IBM video ROM without a save pointer",
       changed(platform::ega_display(true), [](DisplayProfile& d) { d.ega_save_pointer = 0; }),
       {0, 0, 0}},
      {"VGA (display code 8)", platform::vga_display(), {0, 0, 1}},
      {"MCGA (display code 0Ch)", platform::mcga_display(), {0, 0, 1}},
      {"VGA BIOS on an EGA display (codes 6 or below)",
       platform::vga_bios_ega_display(),
       {0, 0, 0}},
      {"VGA BIOS, alternate display code 7",
       changed(platform::vga_bios_ega_display(),
               [](DisplayProfile& d) { d.alternate_display = 7; }),
       {0, 0, 1}},
      {"VGA BIOS, display code 6 exactly",
       changed(platform::vga_display(), [](DisplayProfile& d) { d.active_display = 6; }),
       {0, 0, 0}},
      {"1Bh answered with the mode, 1A00h not answered",
       changed(platform::vga_display(),
               [](DisplayProfile& d) { d.answers_display_combination = false; }),
       {0, 0, 1}},
      {"1Bh answered without the 256-colour mode",
       changed(platform::vga_display(), [](DisplayProfile& d) { d.functionality_byte2 = 0x07; }),
       {0, 0, 0}},
      {"PCjr model byte with a VGA",
       changed(platform::vga_display(), [](DisplayProfile& d) { d.model_byte = 0xFD; }),
       {1, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_pc::TestPc pc;
    graphics_test::use_graphics(pc);
    pc.profile.display = c.display;
    // No row expects a 9, so a body that stops before the assignment cannot pass for a real
    // result.
    Facts got{9, 9, 9};
    std::uint16_t stack_before = 0, stack_after = 0;
    ASSERT_EQ(pc.run([&] {
      EXPECT_EQ(facts(), (Facts{0, 0, 0}));  // all 0 until the first probe
      EXPECT_EQ(lib::graphics_init().adapter_probe_pending, 1);
      stack_before = lib::stack_pointer();
      lib::detect_adapters();
      stack_after = lib::stack_pointer();
      got = facts();
      EXPECT_EQ(lib::graphics_init().adapter_probe_pending, 0);
    }),
              0);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(stack_after, stack_before);  // the 64-byte buffer is given back
  }
}

// The probe runs once per run: what the BIOS says later is not seen.
TEST(DetectAdapters, ProbesOnlyOnce) {
  test_pc::TestPc pc;
  graphics_test::use_graphics(pc);
  pc.profile.display = platform::plain_colour_display();
  pc.run([] {
    lib::detect_adapters();
    // This is the model byte that gives is_pcjr = 1 in the table above, so a second real probe
    // would turn the flag on.
    lib::pc().mem.write8(0xF000, 0xFFFE, 0xFD);
    lib::detect_adapters();
    EXPECT_EQ(lib::adapter_facts().is_pcjr, 0);
  });
}

}  // namespace
