/*
 * Checks the route from a table of 15-bit colour counts to a finished palette block: reducing
 * counts to EGA colours, searching for the nearest colour, fitting the palette range and writing
 * the block bytes. Pure functions are called directly with literal tables of cases. Tests that
 * need far or near memory do their work inside a TestPc's run, since the helpers allocate and read
 * through that machine. There a test fills a zeroed count table or a near list of colours, calls
 * one function, then reads the result back from the same memory.
 */
#include "kelvat/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/picture/picture.h"
#include "tests/support/test_pc.h"

namespace {

using lib::near_ptr;
using lib::segment_t;

// Packs three 5-bit components, red highest: rgb(21, 10, 0) is 21 * 1024 + 10 * 32 = 21,824.
// Nothing is masked, so a component outside 0 to 31 would spill into its neighbour.
constexpr std::uint16_t rgb(int r, int g, int b) {
  return static_cast<std::uint16_t>(r << 10 | g << 5 | b);
}

// 4096 paragraphs of 16 bytes are 65,536 bytes, one 16-bit counter for each of the 32,768 colours.
// Clearing them first lets a test set a few counters and rely on the rest being 0.
segment_t zeroed_table() {
  const segment_t table = lib::far_alloc(4096);
  std::fill_n(lib::far_bytes(table, 0, 0x10000), 0x10000, 0);
  return table;
}
// The byte offset is twice the colour and just fits 16 bits: colour 32,767 lands at 65,534. With
// bit 15 set, the offset would wrap onto the counter of the colour without it.
void set_count(segment_t table, std::uint16_t c, std::uint16_t v) {
  lib::pc().mem.write16(table, static_cast<std::uint16_t>(2 * c), v);
}
std::uint16_t count_of(segment_t table, std::uint16_t c) {
  return lib::pc().mem.read16(table, static_cast<std::uint16_t>(2 * c));
}
// Asks for two bytes more than the words take, so the request is not zero even for an empty list.
near_ptr near_words(const std::vector<std::uint16_t>& words) {
  const near_ptr p = lib::near_alloc(static_cast<std::uint16_t>(words.size() * 2 + 2));
  for (std::size_t k = 0; k < words.size(); ++k)
    lib::set_near_word(static_cast<near_ptr>(p + 2 * k), words[k]);
  return p;
}
std::vector<std::uint8_t> near_block(near_ptr p, std::size_t n) {
  const std::uint8_t* b = lib::near_bytes(p, n);
  return {b, b + n};
}

TEST(EgaColours, RegisterBitsGiveTheComponents) {
  // Bits 0 to 2 of the entry number add 21 to blue, green and red; bits 3 to 5 add 10 in the same
  // order. So 20 = 16 + 4 gives green 10 and red 21, and 63 gives 21 + 10 = 31 throughout.
  const struct {
    int k;
    std::uint16_t colour;
  } cases[] = {{0, rgb(0, 0, 0)},    {1, rgb(0, 0, 21)},  {7, rgb(21, 21, 21)},
               {20, rgb(21, 10, 0)}, {36, rgb(31, 0, 0)}, {56, rgb(10, 10, 10)},
               {63, rgb(31, 31, 31)}};
  for (const auto& c : cases) EXPECT_EQ(kelvat::ega_colours[c.k], c.colour) << c.k;
}

TEST(NearestColourSearch, LimitsAndTies) {
  // In the first case entry 0 sets both limits to 5. Entry 1 has largest difference 3 but sum 9,
  // so it loses yet leaves the first limit at 3. Entry 2, with sum 4, is then refused for its
  // difference of 4, and 0 stays the answer.
  const struct {
    const char* what;
    std::uint16_t target;
    std::vector<std::uint16_t> list;
    kelvat::SearchResult want;
  } cases[] = {
      {"a rejected entry still lowers the largest-difference limit",
       rgb(10, 10, 10),
       {rgb(5, 10, 10), rgb(7, 7, 13), rgb(14, 10, 10)},
       {0, false}},
      {"the later of equally near entries",
       rgb(5, 5, 5),
       {rgb(0, 0, 0), rgb(10, 10, 10)},
       {1, false}},
      {"the first exact match ends the search",
       rgb(3, 4, 5),
       {rgb(9, 9, 9), rgb(3, 4, 5), rgb(3, 4, 6), rgb(3, 4, 5)},
       {1, true}},
      {"one entry", rgb(31, 31, 31), {rgb(0, 0, 0)}, {0, false}},
  };
  for (const auto& c : cases) {
    const kelvat::SearchResult r = kelvat::nearest_colour_search(c.target, c.list);
    EXPECT_EQ(r.index, c.want.index) << c.what;
    EXPECT_EQ(r.exact, c.want.exact) << c.what;
  }
}

TEST(MatchEgaColours, CountsMoveToTheNearestEgaColour) {
  const struct {
    std::uint16_t colour;
    int ega;
  } cases[] = {
      {rgb(15, 15, 15), 56},
      {rgb(16, 16, 16), 7},
      {rgb(20, 10, 0), 20},
      {rgb(25, 25, 5), 14},
      // ties go to the later EGA entry
      {rgb(5, 5, 5), 56},
      {rgb(5, 0, 0), 32},
      {rgb(26, 26, 26), 63},
  };
  for (const auto& c : cases) {
    test_pc::TestPc pc;
    // An ASSERT inside the lambda leaves only the lambda; the failure is still recorded against
    // the test.
    ASSERT_EQ(pc.run([&] {
      const segment_t table = zeroed_table();
      // 40,000 + 30,000 would wrap to 4,464 in 16 bits, so this pair tells saturation from plain
      // addition.
      set_count(table, c.colour, 40'000);
      set_count(table, kelvat::ega_colours[c.ega], 30'000);
      kelvat::match_ega_colours(table);
      EXPECT_EQ(count_of(table, c.colour), 0);
      EXPECT_EQ(count_of(table, kelvat::ega_colours[c.ega]), 65'535) << "saturated";
      // Walks the whole table, so a count moved to a wrong EGA entry is caught as well as one left
      // behind.
      for (std::uint32_t k = 0; k < 32'768; ++k) {
        if (k != kelvat::ega_colours[c.ega]) {
          ASSERT_EQ(count_of(table, static_cast<std::uint16_t>(k)), 0) << k;
        }
      }
    }),
              0)
        << pc.console;
  }
}

// One count moves to a lower table offset and one to a higher, so receiving counters lie on both
// sides of their sources. A received count must add to what stands there: 5 + 2 = 7.
TEST(MatchEgaColours, EgaColoursKeepTheirCountsAndWhatTheyReceived) {
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    const segment_t table = zeroed_table();
    set_count(table, rgb(31, 0, 0), 4);    // entry 36 itself
    set_count(table, rgb(0, 0, 1), 3);     // goes to entry 0, below it
    set_count(table, rgb(20, 20, 20), 2);  // goes to entry 7 (21, 21, 21), above it
    set_count(table, rgb(21, 21, 21), 5);
    kelvat::match_ega_colours(table);
    EXPECT_EQ(count_of(table, rgb(31, 0, 0)), 4);
    EXPECT_EQ(count_of(table, 0), 3);
    EXPECT_EQ(count_of(table, rgb(21, 21, 21)), 7);
    EXPECT_EQ(count_of(table, rgb(20, 20, 20)), 0);
  }),
            0)
      << pc.console;
}

// The new start is begin + count - counted: 16 + 240 - 200 = 56. With at least as many counted
// colours as places, the range stays unchanged.
TEST(FitPaletteRange, FewerColoursMoveUpToTheSameEnd) {
  const struct {
    kelvat::PaletteRange in;
    std::uint16_t counted;
    kelvat::PaletteRange out;
  } cases[] = {
      {{16, 240}, 200, {56, 200}}, {{16, 240}, 240, {16, 240}}, {{16, 240}, 5000, {16, 240}},
      {{0, 16}, 5, {11, 5}},       {{4, 12}, 1, {15, 1}},
  };
  for (const auto& c : cases) {
    const kelvat::PaletteRange r = kelvat::fit_palette_range(c.in, c.counted);
    EXPECT_EQ(r.begin_colour, c.out.begin_colour) << c.counted;
    EXPECT_EQ(r.colour_count, c.out.colour_count) << c.counted;
  }
}

TEST(BuildPaletteBlock, L) {
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    std::vector<std::uint16_t> colours(240, rgb(1, 2, 3));
    colours[0] = rgb(31, 0, 15);
    const near_ptr block = kelvat::build_palette_block(near_words(colours), 'L', 16, 240);
    // The header lies 4 bytes before the block, and its size is the request rounded up to even.
    EXPECT_EQ(lib::near_ref<lib::BlockHeader>(block - 4).size, 770);  // 769 bytes asked
    const std::vector<std::uint8_t> b = near_block(block, 769);
    EXPECT_EQ(b[0], 4);
    // Index 16 starts at 1 + 3 * 16 = 49, after the kind byte. Components are doubled from 5 bits
    // to 6, so 31 becomes 62 and 15 becomes 30.
    EXPECT_EQ((std::vector<std::uint8_t>(b.begin() + 49, b.begin() + 52)),
              (std::vector<std::uint8_t>{62, 0, 30}));
    EXPECT_EQ((std::vector<std::uint8_t>(b.begin() + 766, b.end())),
              (std::vector<std::uint8_t>{2, 4, 6}));
    const near_ptr defaults = lib::near_alloc(768);
    lib::default_palette_256(defaults);
    EXPECT_TRUE(std::equal(b.begin() + 1, b.begin() + 49, lib::near_bytes(defaults, 48)));
  }),
            0)
      << pc.console;
}

TEST(BuildPaletteBlock, MKeepsTheDefaultsPastTheChosenColours) {
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    std::vector<std::uint16_t> colours;
    for (int i = 0; i < 10; ++i) colours.push_back(rgb(i, 31 - i, 2 * i));
    const near_ptr block = kelvat::build_palette_block(near_words(colours), 'M', 0, 10);
    EXPECT_EQ(lib::near_ref<lib::BlockHeader>(block - 4).size, 50);  // 49 bytes
    const std::vector<std::uint8_t> b = near_block(block, 49);
    EXPECT_EQ(b[0], 5);
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ((std::vector<std::uint8_t>(b.begin() + 1 + 3 * i, b.begin() + 4 + 3 * i)),
                (std::vector<std::uint8_t>{static_cast<std::uint8_t>(2 * i),
                                           static_cast<std::uint8_t>(62 - 2 * i),
                                           static_cast<std::uint8_t>(4 * i)}));
    const near_ptr defaults = lib::near_alloc(768);
    lib::default_palette_256(defaults);
    // The ten chosen colours fill bytes 1 to 30, leaving six entries of 3 bytes. The defaults have
    // no kind byte, hence offset 30 against 31.
    EXPECT_TRUE(std::equal(b.begin() + 31, b.end(), lib::near_bytes(defaults + 30, 18)));
  }),
            0)
      << pc.console;
}

TEST(BuildPaletteBlock, GRegisterValues) {
  std::vector<std::uint16_t> sixteen;
  for (int k = 0; k < 16; ++k) sixteen.push_back(kelvat::ega_colours[k]);
  // Each expected block is the kind byte 3 and 16 registers. In the /b:4 /n:8 case the list holds
  // 16 colours but only the first 8 are used, at indices 4 to 11; registers outside the range keep
  // their defaults.
  const struct {
    const char* what;
    std::uint16_t begin, count;
    std::vector<std::uint16_t> colours;
    std::vector<std::uint8_t> want;
  } cases[] = {
      {"the 16 chosen EGA colours",
       0,
       16,
       sixteen,
       {3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"fewer colours: the first indices keep the power-on registers",
       11,
       5,
       {kelvat::ega_colours[63], kelvat::ega_colours[36], kelvat::ega_colours[9],
        kelvat::ega_colours[0], kelvat::ega_colours[40]},
       {3, 0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 63, 36, 9, 0, 40}},
      {"/b:4 /n:8", 4, 8, sixteen, {3, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 60, 61, 62, 63}},
      {"a colour that is no EGA colour",
       0,
       1,
       {rgb(1, 1, 1)},
       {3, 64, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63}},
  };
  for (const auto& c : cases) {
    test_pc::TestPc pc;
    ASSERT_EQ(pc.run([&] {
      const near_ptr block =
          kelvat::build_palette_block(near_words(c.colours), 'G', c.begin, c.count);
      EXPECT_EQ(lib::near_ref<lib::BlockHeader>(block - 4).size, 18);  // 17 bytes
      EXPECT_EQ(near_block(block, 17), c.want) << c.what;
    }),
              0)
        << pc.console;
  }
}

// Only an exact colour matches: rgb(11, 0, 0) is one step from entry 32, rgb(10, 0, 0), yet gives
// 64, one past the last register value.
TEST(EgaRegisterValue, SmallestMatchingRegister) {
  EXPECT_EQ(kelvat::ega_register_value(rgb(0, 0, 0)), 0);
  EXPECT_EQ(kelvat::ega_register_value(rgb(31, 31, 31)), 63);
  EXPECT_EQ(kelvat::ega_register_value(rgb(21, 10, 0)), 20);
  EXPECT_EQ(kelvat::ega_register_value(rgb(11, 0, 0)), 64);
}

}  // namespace
