// KELVAT run whole on the forms a Targa source takes beside the PC's own (16-bit, bottom
// row first, left to right): rows stored top row first, rows stored right to left, 15,
// 24 and 32 bits a pixel. Each must give, byte for byte, the picture and the console of
// the same picture in the PC's form, which the other tests pin down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvat/kelvat_driver.h"
#include "samples/sample_targa.h"
#include "tests/support/heap_check.h"
#include "tests/support/test_pc.h"

namespace {

using sample_targa::rgb;

struct Converted {
  int exit_code;
  std::string console;
  std::string picture;
};

Converted convert(const std::string& source, const std::vector<std::string>& switches) {
  test_pc::TestPc pc;
  pc.data = kelvat::program_data();
  pc.dir.write("src.tga", source);
  std::vector<std::string> words = switches;
  words.push_back("src.tga");
  const int code = pc.run_main(kelvat::kelvat_main, words);
  EXPECT_TRUE(heap_check::mcb_chain_intact(*pc.machine));
  EXPECT_TRUE(heap_check::near_heap_intact(*pc.machine));
  return {code, pc.console, pc.dir.exists("src.pic") ? pc.dir.read("src.pic") : ""};
}

std::string word(std::uint16_t w) {
  return {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
}

// No two pixels alike under any turn of the picture, so a row or pixel out of place
// shows in the picture.
std::uint16_t drawn(unsigned x, unsigned y) {
  return rgb((x * 3) % 32, (y * 5) % 32, (x + 2 * y) % 32);
}

TEST(SourceForms, OriginBitsGiveThePictureOfTheBottomUpForm) {
  struct Case {
    std::uint8_t descriptor;
    const char* what;
  };
  const std::vector<Case> cases{
      {0x20, "top row first"},
      {0x10, "right to left"},
      {0x30, "top row first, right to left"},
      {0x28, "top row first with 8 attribute bits"},
      {0x08, "attribute bits alone: as the PC read it"},
      {0xC0, "interleaving bits: not looked at, as on the PC"},
  };
  struct Size {
    std::vector<std::string> switches;
    std::uint16_t width, height;
  };
  const std::vector<Size> sizes{{{"/c:0"}, 7, 5}, {{"/v:m", "/c:0"}, 9, 4}, {{"/v:g"}, 1, 3}};
  for (const Size& size : sizes) {
    const Converted reference = convert(
        sample_targa::targa_stored(size.width, size.height, 16, 0,
                                   [](unsigned x, unsigned y) { return word(drawn(x, y)); }),
        size.switches);
    ASSERT_EQ(reference.exit_code, 0) << reference.console;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + size.switches[0]);
      const Converted got = convert(
          sample_targa::targa_stored(size.width, size.height, 16, c.descriptor,
                                     [](unsigned x, unsigned y) { return word(drawn(x, y)); }),
          size.switches);
      EXPECT_EQ(got.exit_code, 0);
      EXPECT_EQ(got.console, reference.console);
      EXPECT_EQ(got.picture, reference.picture);
    }
  }
}

// 8-bit components at the edges of the rounding, with the 5-bit value each must give:
// to 6 bits (c >> 2), then (c6 + 1) / 2, at most 31.
struct Edge {
  std::uint8_t eight;
  std::uint8_t five;
};
const std::vector<Edge> edges{{0, 0},    {3, 0},    {4, 1},    {11, 1},   {12, 2},
                              {19, 2},   {20, 3},   {127, 16}, {128, 16}, {243, 30},
                              {244, 31}, {251, 31}, {252, 31}, {255, 31}};

// Pixel (x, y) of a picture whose red, green and blue run through the edges at
// different paces, so that each component meets every edge value and a swap of two
// components shows.
Edge red_of(unsigned x, unsigned y) { return edges[(x + 3 * y) % edges.size()]; }
Edge green_of(unsigned x, unsigned y) { return edges[(2 * x + y + 5) % edges.size()]; }
Edge blue_of(unsigned x, unsigned y) { return edges[(x + y + 9) % edges.size()]; }

TEST(SourceForms, TrueColourGivesThePictureOfItsRoundedSixteenBitForm) {
  const std::uint16_t width = 11, height = 6;
  auto as_pc = [](unsigned x, unsigned y) {
    return word(rgb(red_of(x, y).five, green_of(x, y).five, blue_of(x, y).five));
  };
  auto bgr = [](unsigned x, unsigned y) {
    return std::string{static_cast<char>(blue_of(x, y).eight),
                       static_cast<char>(green_of(x, y).eight),
                       static_cast<char>(red_of(x, y).eight)};
  };
  struct Case {
    const char* what;
    std::string source;
  };
  const std::vector<Case> cases{
      {"24 bits", sample_targa::targa_stored(width, height, 24, 0, bgr)},
      {"32 bits, fourth byte 0xFF",
       sample_targa::targa_stored(width, height, 32, 0,
                                  [&](unsigned x, unsigned y) { return bgr(x, y) + '\xFF'; })},
      {"32 bits top row first, fourth byte varying",
       sample_targa::targa_stored(
           width, height, 32, 0x28,
           [&](unsigned x, unsigned y) { return bgr(x, y) + static_cast<char>(x * 37 + y); })},
      {"24 bits top row first, right to left",
       sample_targa::targa_stored(width, height, 24, 0x30, bgr)},
      {"15 bits, some pixels with bit 15 set",
       sample_targa::targa_stored(width, height, 15, 0,
                                  [&](unsigned x, unsigned y) {
                                    std::string w = as_pc(x, y);
                                    if ((x + y) % 3 == 0) w[1] = static_cast<char>(w[1] | 0x80);
                                    return w;
                                  })},
  };
  for (const std::vector<std::string>& switches :
       {std::vector<std::string>{"/c:0"}, std::vector<std::string>{"/v:g"},
        std::vector<std::string>{}}) {
    const Converted reference =
        convert(sample_targa::targa_stored(width, height, 16, 0, as_pc), switches);
    ASSERT_EQ(reference.exit_code, 0) << reference.console;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (switches.empty() ? "" : ", " + switches[0]));
      const Converted got = convert(c.source, switches);
      EXPECT_EQ(got.exit_code, 0) << got.console;
      EXPECT_EQ(got.console, reference.console);
      EXPECT_EQ(got.picture, reference.picture);
    }
  }
}

}  // namespace
