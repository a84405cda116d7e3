/*
 * Checks the colour-to-index table and the row mapping that turn 16-bit pixels into 8-bit or
 * four-plane picture rows. Hand-worked cases fix the exact results, and larger seeded random cases
 * compare the code under test with a plain reference. Each test body runs inside TestPc::run,
 * since the near and far memory it uses is the simulated machine's, and a return other than 0
 * fails the test with the console text. A table starts as one flag byte per 15-bit colour and is
 * overwritten in place by palette indices, so its flags must be set before each build.
 */
#include "kelvat/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "kelvat/palette.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/memory/spans.h"
#include "tests/kelvat/pipeline_reference.h"
#include "tests/support/test_pc.h"

namespace {

using lib::near_ptr;
using lib::segment_t;

// Packs red into bits 10 to 14, green into 5 to 9 and blue into 0 to 4, so rgb(1, 1, 1) is 1024 +
// 32 + 1 = 1057. Nothing is masked: each part must be 0 to 31, or it spills into the field above.
constexpr std::uint16_t rgb(int r, int g, int b) {
  return static_cast<std::uint16_t>(r << 10 | g << 5 | b);
}

// Copies the words into a new near block that the caller owns. The two spare bytes keep the
// request above zero for an empty row, which the width 0 case of MapRow8 passes in.
near_ptr near_words(const std::vector<std::uint16_t>& words) {
  const near_ptr p = lib::near_alloc(static_cast<std::uint16_t>(words.size() * 2 + 2));
  for (std::size_t k = 0; k < words.size(); ++k)
    lib::set_near_word(static_cast<near_ptr>(p + 2 * k), words[k]);
  return p;
}

// A convert table with the presence flags of the first pass.
near_ptr flagged_table(const std::vector<std::uint16_t>& present) {
  const near_ptr table = lib::near_alloc(kelvat::convert_table_bytes);
  // Every colour has to start at 0, because a byte left over from earlier use of the heap would
  // count as a colour that is present.
  std::fill_n(lib::near_bytes(table, 32'768), 32'768, 0);
  for (const std::uint16_t c : present) lib::set_near_byte(static_cast<near_ptr>(table + c), 1);
  return table;
}
std::uint8_t index_of(near_ptr table, std::uint16_t c) {
  return lib::near_byte(static_cast<near_ptr>(table + c));
}

// Palette entry k gets index 16 + k here, so the four entries are 16 to 19. For colour (10, 10,
// 10), entry 18 is only 4 away in red and entry 16 is 5 away, yet 16 is the required answer: the
// test fixes the outcome of the search's own limits, not the smallest distance.
TEST(BuildConvertTable, NearestPaletteIndexFromTheBeginColour) {
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    const std::vector<std::uint16_t> palette = {rgb(5, 10, 10), rgb(7, 7, 13), rgb(14, 10, 10),
                                                rgb(7, 7, 13)};
    const near_ptr table = flagged_table({rgb(10, 10, 10), rgb(7, 7, 13), rgb(14, 10, 10)});
    kelvat::build_convert_table(table, near_words(palette), 16, 4);
    EXPECT_EQ(index_of(table, rgb(10, 10, 10)), 16) << "by the search's limits, not 18";
    EXPECT_EQ(index_of(table, rgb(7, 7, 13)), 17) << "the first of two equal colours";
    EXPECT_EQ(index_of(table, rgb(14, 10, 10)), 18);
    // A colour whose flag is 0 is not looked up and keeps its 0, even though 0 lies below the
    // first palette index, 16.
    EXPECT_EQ(index_of(table, rgb(0, 0, 0)), 0) << "never counted";
    EXPECT_EQ(index_of(table, rgb(31, 31, 31)), 0) << "never counted";
  }),
            0)
      << pc.console;
}

// The match is the second entry, so its index is 255 + 1 = 256, which is 0 in a byte. The flag was
// 1 before the call, so the 0 can't be a leftover.
TEST(BuildConvertTable, IndicesWrapAt256) {
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    const near_ptr table = flagged_table({rgb(1, 1, 1)});
    kelvat::build_convert_table(table, near_words({rgb(9, 9, 9), rgb(1, 1, 1)}), 255, 2);
    EXPECT_EQ(index_of(table, rgb(1, 1, 1)), 0);
  }),
            0)
      << pc.console;
}

// Against the plain search over every entry for every counted colour: palettes of 1 to
// 256 colours, spread, clustered, with repeated colours, in brightness order and not,
// over every colour.
TEST(BuildConvertTable, SameIndicesAsSearchingEveryEntry) {
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    // A fixed seed gives the same palettes and flags on each run, so a reported mismatch can be
    // reproduced.
    std::mt19937 random(99);
    std::vector<std::uint16_t> every(32'768);
    for (std::uint32_t c = 0; c < 32'768; ++c) every[c] = static_cast<std::uint16_t>(c);
    const near_ptr table = flagged_table(every);
    std::vector<std::uint8_t> flags(32'768), fast(32'768);
    // Room for the largest palette, 256 colours of two bytes, reused by all the trials.
    const near_ptr colours = lib::near_alloc(512);
    // The trial number picks the variant: even trials sort the palette, and multiples of 3 flag a
    // random half of the colours. With three spans per size, those multiples of 3 are exactly the
    // span 2 trials, so adding or removing a span changes which combinations are covered.
    int trial = 0;
    for (const std::uint16_t n : {1, 2, 15, 16, 17, 64, 100, 240, 256}) {
      for (const int span : {32, 6, 2}) {
        ++trial;
        // Keeps base + span - 1 at 31 or below: span 6 allows a base of 0 to 26, and span 32 only
        // 0. Green is drawn from its full range regardless, so clustering affects red and blue.
        // Span 2 has just 2 * 2 * 32 = 128 possible colours, which forces repeats in palettes of
        // 240 and 256.
        const int base = static_cast<int>(random() % (33 - span));
        std::vector<std::uint16_t> palette(n);
        for (auto& c : palette)
          c = rgb(base + static_cast<int>(random() % span), static_cast<int>(random() % 32),
                  base + static_cast<int>(random() % span));
        if (trial % 2 == 0)
          std::sort(palette.begin(), palette.end(), [](std::uint16_t a, std::uint16_t b) {
            // Brightness here is the plain sum of the three parts, without weights.
            return (a >> 10) + ((a >> 5) & 31) + (a & 31) < (b >> 10) + ((b >> 5) & 31) + (b & 31);
          });
        for (std::size_t k = 0; k < n; ++k)
          lib::set_near_word(static_cast<near_ptr>(colours + 2 * k), palette[k]);
        // Every colour counted, or a random half of them.
        for (auto& flag : flags)
          flag = trial % 3 == 0 ? static_cast<std::uint8_t>(random() & 1) : 1;
        std::uint8_t* t = lib::near_bytes(table, 32'768);
        // Puts the last palette entry at index 255 so that no index wraps: 240 colours begin at
        // 16, and 256 begin at 0.
        const auto begin = static_cast<std::uint16_t>(256 - n);
        std::copy(flags.begin(), flags.end(), t);
        kelvat::build_convert_table(table, colours, begin, n);
        std::copy_n(t, 32'768, fast.begin());
        // The first build replaced the flags with indices, so they are restored before the
        // reference builds in the same table. The first result has already been saved in fast.
        std::copy(flags.begin(), flags.end(), t);
        kelvat_reference::build_convert_table(table, colours, begin, n);
        const std::uint8_t* f = fast.data();
        const std::uint8_t* p = t;
        const auto miss = std::mismatch(f, f + 32'768, p);
        // The message reads through both iterators, which is valid because it is evaluated only on
        // failure, when neither is at its end.
        ASSERT_EQ(miss.first, f + 32'768)
            << n << " colours, span " << span << ": colour " << (miss.first - f) << " got "
            << int{*miss.first} << ", want " << int{*miss.second};
      }
    }
  }),
            0)
      << pc.console;
}

struct MappedRow {
  std::uint16_t width;
  std::vector<std::uint8_t> indices;  // palette index of each pixel
};

// A table in which colour c maps to c % 256, and a row of pixels with those indices.
near_ptr identity_table() {
  const near_ptr table = lib::near_alloc(kelvat::convert_table_bytes);
  for (std::uint32_t c = 0; c < 32'768; ++c)
    lib::set_near_byte(static_cast<near_ptr>(table + c), static_cast<std::uint8_t>(c));
  return table;
}
// The low byte of each word is the wanted index, and adding 0, 256 or 512 varies the colour
// without changing what identity_table returns. With set_bit_15, odd pixels also get the top bit:
// index 7 at x = 1 becomes 0x8107, which must be looked up as 0x0107. Using the bit would reach
// past the 32,768 entries.
near_ptr pixel_row(const std::vector<std::uint8_t>& indices, bool set_bit_15) {
  std::vector<std::uint16_t> words;
  for (std::size_t x = 0; x < indices.size(); ++x)
    words.push_back(static_cast<std::uint16_t>((x % 3) * 256 + indices[x] +
                                               (set_bit_15 && x % 2 ? 0x8000 : 0)));
  return near_words(words);
}

TEST(MapRow8, OneBytePerPixelIgnoringBit15) {
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    const near_ptr table = identity_table();
    std::vector<std::uint8_t> indices(321);
    // Since 7 is odd, x * 7 runs through all 256 byte values before repeating, so 321 pixels cover
    // every index.
    for (std::size_t x = 0; x < indices.size(); ++x) indices[x] = static_cast<std::uint8_t>(x * 7);
    const segment_t block = lib::far_alloc(lib::paras_for_bytes(321 * 2));
    std::fill_n(lib::far_bytes(block, 0, 642), 642, 0xEE);
    // Row 1 of a 321-pixel 'L' picture starts 321 bytes in.
    const lib::FarAddress at = lib::far_normalise(block, 321);
    kelvat::map_row_8(at.seg, at.off, table, pixel_row(indices, true), 321);
    const std::uint8_t* b = lib::far_bytes(block, 0, 642);
    // The row before the target must keep its filler, which shows that the write starts at the
    // given offset.
    EXPECT_TRUE(std::all_of(b, b + 321, [](std::uint8_t v) { return v == 0xEE; }));
    EXPECT_TRUE(std::equal(indices.begin(), indices.end(), b + 321));
  }),
            0)
      << pc.console;
}

// Every width up to a few groups of pixels and a long odd one, random indices and
// pixels with and without bit 15, at an offset that is no multiple of 8: the same bytes
// as one pixel at a time, and nothing written past the row.
TEST(MapRow8, SameBytesAsOnePixelAtATime) {
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    std::mt19937 random(8);
    const near_ptr table = lib::near_alloc(kelvat::convert_table_bytes);
    for (std::uint8_t& i : std::span(lib::near_bytes(table, 32'768), 32'768))
      i = static_cast<std::uint8_t>(random());
    const segment_t fast = lib::far_alloc(lib::paras_for_bytes(2048)),
                    plain = lib::far_alloc(lib::paras_for_bytes(2048));
    // Widths 0 to 24 cover the empty row and every remainder of a group of eight.
    std::vector<std::uint16_t> widths(25);
    for (std::size_t k = 0; k < widths.size(); ++k) widths[k] = static_cast<std::uint16_t>(k);
    widths.push_back(1001);
    for (const std::uint16_t n : widths) {
      std::vector<std::uint16_t> words(n);
      for (auto& w : words) w = static_cast<std::uint16_t>(random());
      const near_ptr row = near_words(words);
      // Both blocks start with the same filler, and the longest row ends at byte 5 + 1001 = 1006.
      // Comparing all 2048 bytes therefore also catches writes before or after the row.
      std::fill_n(lib::far_bytes(fast, 0, 2048), 2048, 0x5A);
      std::fill_n(lib::far_bytes(plain, 0, 2048), 2048, 0x5A);
      kelvat::map_row_8(fast, 5, table, row, n);
      kelvat_reference::map_row_8(plain, 5, table, row, n);
      EXPECT_TRUE(std::equal(lib::far_bytes(fast, 0, 2048), lib::far_bytes(fast, 0, 2048) + 2048,
                             lib::far_bytes(plain, 0, 2048)))
          << n << " pixels";
      lib::near_free(row);
    }
  }),
            0)
      << pc.console;
}

// Bit k of an index goes to plane k, with the leftmost pixel in the top bit. Indices 1, 2, 3 set
// pixels 0 and 2 in plane 0, giving 0x80 + 0x20 = 0xA0, and pixels 1 and 2 in plane 1, giving
// 0x60. The 0xF0 pixel leaves no mark, as only the low four bits have a plane.
TEST(MapRowPlanar, BitsOfEachIndexGoToTheirPlanes) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> planes[4];
  } cases[] = {
      {"width 8", {15, 0, 0, 0, 0, 0, 0, 1}, {{0x81}, {0x80}, {0x80}, {0x80}}},
      {"width 16, 2 bytes a plane",
       {1, 2, 4, 8, 0, 0, 0, 0, 0xF0, 0, 0, 0, 0, 0, 0, 3},
       {{0x80, 0x01}, {0x40, 0x01}, {0x20, 0x00}, {0x10, 0x00}}},
      {"width 3: the short byte from the top bit down", {1, 2, 3}, {{0xA0}, {0x60}, {0}, {0}}},
  };
  for (const auto& c : cases) {
    test_pc::TestPc pc;
    ASSERT_EQ(pc.run([&] {
      const near_ptr table = identity_table();
      const auto n = static_cast<std::uint16_t>(c.indices.size());
      // Rounds up to whole bytes: 3 pixels take 1 byte and 16 take 2.
      const std::size_t row_bytes = (n + 7) / 8;
      const std::uint16_t plane_paras = 3;
      const segment_t block = lib::far_alloc(4 * plane_paras);
      std::fill_n(lib::far_bytes(block, 0, 4 * 48), 4 * 48, 0xEE);
      // The second row of the picture.
      kelvat::map_row_planar(block, static_cast<std::uint16_t>(row_bytes), table,
                             pixel_row(c.indices, true), n, plane_paras);
      for (int k = 0; k < 4; ++k) {
        // Planes lie 3 paragraphs, or 48 bytes, apart, so adding to the segment moves from one to
        // the next.
        const std::uint8_t* plane =
            lib::far_bytes(static_cast<segment_t>(block + k * plane_paras), 0, 48);
        EXPECT_TRUE(std::all_of(plane, plane + row_bytes, [](std::uint8_t v) { return v == 0xEE; }))
            << c.what << ", plane " << k;
        EXPECT_EQ(std::vector<std::uint8_t>(plane + row_bytes, plane + 2 * row_bytes), c.planes[k])
            << c.what << ", plane " << k;
        EXPECT_EQ(plane[2 * row_bytes], 0xEE) << c.what << ", plane " << k;
      }
    }),
              0)
        << pc.console;
  }
}

TEST(MapRowPlanar, SameBytesAsOnePixelAtATime) {
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    std::mt19937 random(5);
    const near_ptr table = identity_table();
    for (const std::uint16_t n : {1, 7, 8, 9, 63, 640, 1001}) {
      std::vector<std::uint8_t> indices(n);
      for (auto& i : indices) i = static_cast<std::uint8_t>(random());
      const near_ptr row = pixel_row(indices, true);
      // Each plane holds the 3 bytes skipped before the row plus the row itself: 126 + 3 = 129
      // bytes for 1001 pixels.
      const std::uint16_t plane_paras =
          static_cast<std::uint16_t>(lib::paras_for_bytes((n + 7) / 8 + 3));
      const segment_t fast = lib::far_alloc(4 * plane_paras),
                      plain = lib::far_alloc(4 * plane_paras);
      // Four planes of 16-byte paragraphs make 64 bytes for each paragraph of a plane.
      std::fill_n(lib::far_bytes(fast, 0, 64u * plane_paras), 64u * plane_paras, 0x5A);
      std::fill_n(lib::far_bytes(plain, 0, 64u * plane_paras), 64u * plane_paras, 0x5A);
      kelvat::map_row_planar(fast, 3, table, row, n, plane_paras);
      kelvat_reference::map_row_planar(plain, 3, table, row, n, plane_paras);
      EXPECT_TRUE(std::equal(lib::far_bytes(fast, 0, 64u * plane_paras),
                             lib::far_bytes(fast, 0, 64u * plane_paras) + 64u * plane_paras,
                             lib::far_bytes(plain, 0, 64u * plane_paras)))
          << n << " pixels";
      lib::near_free(row);
      lib::far_free(plain);
      lib::far_free(fast);
    }
  }),
            0)
      << pc.console;
}

}  // namespace
