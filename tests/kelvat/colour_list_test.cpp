/*
 * Checks the counting, sorting and merging of 15-bit colours, with the data held in the memory of
 * a test PC. A test copies host vectors into far or near memory, calls the routine inside the
 * machine's run and reads the memory back. The result is compared with a written table, with
 * properties such as order and permutation, or with a step-by-step routine given the same input.
 * The order of equal elements is part of what is checked, so a sort that is merely correct by key
 * can still fail here. Random input comes from fixed seeds.
 */
#include "kelvat/colour_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "tests/kelvat/pipeline_reference.h"
#include "tests/support/test_pc.h"

namespace {

using kelvat::ColourCount;
using lib::near_ptr;
using lib::segment_t;

// Nothing is masked, so each component must be 0 to 31: rgb(0, 0, 32) would be the same word as
// rgb(0, 1, 0).
constexpr std::uint16_t rgb(int r, int g, int b) {
  return static_cast<std::uint16_t>(r << 10 | g << 5 | b);
}

// Host-side copy of a ColourCount, count first: {5, 2} is colour 2 counted five times.
struct Entry {
  std::uint16_t count, colour;
  bool operator==(const Entry&) const = default;
};

void write_list(segment_t list, const std::vector<Entry>& entries) {
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // The span is asked for from the block's start up to the end of entry k, because a byte offset
    // of 4 * k no longer fits 16 bits from entry 16,384 on.
    auto& e = *reinterpret_cast<ColourCount*>(lib::far_bytes(list, 0, (k + 1) * 4) + 4 * k);
    e.count = entries[k].count;
    e.colour = entries[k].colour;
  }
}

std::vector<Entry> read_list(segment_t list, std::size_t n) {
  std::vector<Entry> out(n);
  const auto* e = reinterpret_cast<const ColourCount*>(lib::far_bytes(list, 0, n * 4));
  for (std::size_t k = 0; k < n; ++k) out[k] = {e[k].count, e[k].colour};
  return out;
}

// The table is one 16-bit count per colour, so colour c lies at byte 2 * c and colour 0x7FFF at
// 0xFFFE, the last word of 64 KB. A value with bit 15 set would wrap round to the count of the
// colour without that bit.
void set_count(segment_t table, std::uint16_t c, std::uint16_t v) {
  lib::pc().mem.write16(table, static_cast<std::uint16_t>(2 * c), v);
}
std::uint16_t count_of(segment_t table, std::uint16_t c) {
  return lib::pc().mem.read16(table, static_cast<std::uint16_t>(2 * c));
}

// 4096 paragraphs of 16 bytes are the 64 KB that 32,768 counts need. Clearing them makes every
// colour a test does not set count as absent.
segment_t zeroed_table() {
  const segment_t table = lib::far_alloc(4096);
  std::fill_n(lib::far_bytes(table, 0, 0x10000), 0x10000, 0);
  return table;
}

// Copies the words into a new near block, asking for 2 bytes even when the list is empty. The byte
// size is cut to 16 bits, so a list must stay below 32,768 words. The caller owns the block; the
// tests that loop over many lists free it each round.
near_ptr near_words(const std::vector<std::uint16_t>& words) {
  const near_ptr p =
      lib::near_alloc(static_cast<std::uint16_t>(std::max<std::size_t>(2, words.size() * 2)));
  for (std::size_t k = 0; k < words.size(); ++k)
    lib::set_near_word(static_cast<near_ptr>(p + 2 * k), words[k]);
  return p;
}
std::vector<std::uint16_t> read_words(near_ptr p, std::size_t n) {
  std::vector<std::uint16_t> out(n);
  for (std::size_t k = 0; k < n; ++k) out[k] = lib::near_word(static_cast<near_ptr>(p + 2 * k));
  return out;
}

// The expected lists fix the order of ties, which is neither kept nor simply reversed: the two 5s
// of the first case change places, the two 2s of the last stay, and colours 1, 3, 5 under count 2
// come out as 3, 1, 5.
TEST(SortByCount, EqualCountsComeOutInThePartitionsOrder) {
  const struct {
    std::vector<Entry> in, out;
  } cases[] = {
      {{{3, 1}, {5, 2}, {5, 3}, {1, 4}}, {{5, 3}, {5, 2}, {3, 1}, {1, 4}}},
      {{{2, 1}, {7, 2}, {2, 3}, {7, 4}, {2, 5}}, {{7, 4}, {7, 2}, {2, 3}, {2, 1}, {2, 5}}},
      {{{9, 1}}, {{9, 1}}},
      {{{1, 1}, {2, 2}}, {{2, 2}, {1, 1}}},
      {{{2, 1}, {2, 2}}, {{2, 1}, {2, 2}}},
  };
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    // One block serves all the cases, since write_list overwrites the leading entries and only
    // those are sorted and read back.
    const segment_t list = lib::far_alloc(kelvat::colour_list_paras);
    for (const auto& c : cases) {
      write_list(list, c.in);
      kelvat::sort_by_count(list, static_cast<std::uint16_t>(c.in.size()));
      EXPECT_EQ(read_list(list, c.in.size()), c.out) << "from " << c.in.size() << " entries";
    }
  }),
            0)
      << pc.console;
}

// Random lists of every size class, few distinct counts (many ties), up to all 32,768
// colours, which reach past the first 64 KB of the list block.
TEST(SortByCount, OrdersAPermutationLargestFirst) {
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    const segment_t list = lib::far_alloc(kelvat::colour_list_paras);
    std::mt19937 random(7);
    // 16,385 entries take 65,540 bytes, one entry more than 64 KB holds; 32,768 entries take
    // 131,072.
    for (const std::uint32_t n : {2u, 3u, 17u, 1000u, 16'385u, 32'768u}) {
      // With 65,535 the counts range over 1 to 65,535, so they must be compared as unsigned: read
      // as signed, 40,000 would sort below 1.
      for (const unsigned distinct : {2u, 50u, 65'535u}) {
        std::vector<Entry> in(n);
        for (std::uint32_t k = 0; k < n; ++k)
          in[k] = {static_cast<std::uint16_t>(1 + random() % distinct),
                   static_cast<std::uint16_t>(k)};
        write_list(list, in);
        kelvat::sort_by_count(list, static_cast<std::uint16_t>(n));
        std::vector<Entry> out = read_list(list, n);
        EXPECT_TRUE(std::is_sorted(out.begin(), out.end(),
                                   [](Entry a, Entry b) { return a.count > b.count; }))
            << n << " entries";
        // Colour k was given to entry k alone, so sorting by colour must bring back the input
        // exactly; a lost, doubled or torn entry would show.
        auto by_colour = [](Entry a, Entry b) { return a.colour < b.colour; };
        std::sort(out.begin(), out.end(), by_colour);
        EXPECT_EQ(out, in) << n << " entries";
      }
    }
  }),
            0)
      << pc.console;
}

// The count sort against its step-by-step form, entry for entry: the order of equal
// counts is the partitions' own and decides the palette. Lists of every shape the
// partitions treat differently: few counts (long runs of ties), the falling counts of
// a photograph's colours (most of them rare), already in order either way, all equal,
// and sizes up to all 32,768 colours, past the first 64 KB of the list block.
TEST(SortByCount, SameOrderAsTheStepByStepSort) {
  // The shape picks the formula for the counts below; distinct matters to few alone, and the other
  // shapes carry 0 there.
  enum Shape { few, photo, rising, falling, equal, organ };
  const struct {
    std::uint32_t n;
    Shape shape;
    unsigned distinct;
  } cases[] = {
      {2, few, 2},        {3, few, 2},       {4, few, 3},           {5, few, 2},
      {17, few, 3},       {100, few, 2},     {100, photo, 0},       {1000, few, 50},
      {1000, equal, 0},   {1000, rising, 0}, {1000, falling, 0},    {1000, organ, 0},
      {2000, few, 2},     {9353, photo, 0},  {9353, few, 65'535},   {16'385, few, 3},
      {32'768, photo, 0}, {32'768, few, 50}, {32'768, few, 65'535},
  };
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    const segment_t list = lib::far_alloc(kelvat::colour_list_paras);
    std::mt19937 random(2024);
    // The drawn values average (1 - 0.02) / 0.02 = 49, with small ones the most frequent.
    std::geometric_distribution<int> rare(0.02);
    for (const auto& c : cases) {
      for (int trial = 0; trial < (c.n > 5000 ? 1 : 3); ++trial) {
        std::vector<Entry> in(c.n);
        for (std::uint32_t k = 0; k < c.n; ++k) {
          std::uint32_t count = 1;
          switch (c.shape) {
            case few:
              count = 1 + random() % c.distinct;
              break;
            case photo:
              // The cap keeps 1 + value within 16 bits, at most 65,535.
              count = 1 + std::min(rare(random), 65'534);
              break;
            case rising:
              // Dividing by 3 makes runs of three equal counts, so even the ordered lists hold
              // ties: 1, 1, 1, 2, 2, 2 and so on.
              count = 1 + k / 3;
              break;
            case falling:
              count = 1 + (c.n - k) / 3;
              break;
            case equal:
              count = 7;
              break;
            case organ:
              // Counts climb to the middle and fall again: of 1000 entries the first and last have
              // 1, and entries 499 and 500 both have 1 + 499 / 2 = 250.
              count = 1 + std::min(k, c.n - 1 - k) / 2;
              break;
          }
          // The colour is a random tag here, there to show which of several equal counts ended up
          // where.
          in[k] = {static_cast<std::uint16_t>(count), static_cast<std::uint16_t>(random())};
        }
        write_list(list, in);
        // Both sorts work in place on the same block, so the first result is copied out and the
        // input written again before the second runs.
        kelvat_reference::sort_by_count(list, static_cast<std::uint16_t>(c.n));
        const std::vector<Entry> expected = read_list(list, c.n);
        write_list(list, in);
        kelvat::sort_by_count(list, static_cast<std::uint16_t>(c.n));
        EXPECT_EQ(read_list(list, c.n), expected) << c.n << " entries, shape " << c.shape;
      }
    }
  }),
            0)
      << pc.console;
}

// Sorting for the leading entries only: those come out entry for entry as the whole
// sort puts them, and the list stays a permutation of what it held.
TEST(SortByCount, LeadingEntriesAsTheWholeSortLeavesThem) {
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    const segment_t list = lib::far_alloc(kelvat::colour_list_paras);
    std::mt19937 random(99);
    std::geometric_distribution<int> rare(0.02);
    for (const std::uint32_t n : {2u, 3u, 300u, 9353u, 32'768u}) {
      // The fixed lengths are joined by n - 1 and n, the two ends where a partial sort meets the
      // whole one. Lengths beyond the list are passed over: n = 3 runs 1, 2 and 3 only.
      for (const std::uint32_t leading : {1u, 16u, 240u, 256u, 8192u, n - 1, n}) {
        if (leading > n || leading == 0) continue;
        std::vector<Entry> in(n);
        for (std::uint32_t k = 0; k < n; ++k)
          in[k] = {static_cast<std::uint16_t>(1 + std::min(rare(random), 65'534)),
                   static_cast<std::uint16_t>(k)};
        write_list(list, in);
        kelvat::sort_by_count(list, static_cast<std::uint16_t>(n));
        // The whole sort sets the standard for the leading entries, ties included; the rest may
        // come out in another order and is checked only as part of the permutation.
        const std::vector<Entry> whole = read_list(list, n);
        write_list(list, in);
        kelvat::sort_leading_by_count(list, static_cast<std::uint16_t>(n),
                                      static_cast<std::uint16_t>(leading));
        std::vector<Entry> out = read_list(list, n);
        EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + leading, out.begin()))
            << leading << " of " << n << " entries";
        std::sort(out.begin(), out.end(), [](Entry a, Entry b) { return a.colour < b.colour; });
        EXPECT_EQ(out, in) << leading << " of " << n << " entries";
      }
    }
  }),
            0)
      << pc.console;
}

TEST(ColourList, BuiltInColourOrderAndCopied) {
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    const segment_t table = zeroed_table();
    const segment_t list = lib::far_alloc(kelvat::colour_list_paras);
    // The counts are set out of colour order on purpose of the check: the list must come out by
    // rising colour, not by count or by time of setting.
    set_count(table, 0x7FFF, 2);
    set_count(table, 0, 65'535);
    set_count(table, 0x1234, 1);
    ASSERT_EQ(kelvat::build_colour_list(table, list), 3);
    EXPECT_EQ(read_list(list, 3), (std::vector<Entry>{{65'535, 0}, {1, 0x1234}, {2, 0x7FFF}}));

    const near_ptr colours = lib::near_alloc(8);
    // Three colours fill bytes 0 to 5, so this fourth word is a guard: it must still be 0xABCD
    // after the copy.
    lib::set_near_word(static_cast<near_ptr>(colours + 6), 0xABCD);
    kelvat::copy_list_colours(list, colours, 3);
    EXPECT_EQ(read_words(colours, 4), (std::vector<std::uint16_t>{0, 0x1234, 0x7FFF, 0xABCD}));

    // Every colour counted: 32,768 entries, the last at byte 131,068 of the block.
    for (std::uint32_t c = 0; c < 32'768; ++c)
      set_count(table, static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(c + 1));
    // The number of entries, 32,768, needs all 16 bits and would be negative as a signed word.
    // Each count is its colour plus one, hence 32,768 for colour 0x7FFF.
    ASSERT_EQ(kelvat::build_colour_list(table, list), 32'768);
    EXPECT_EQ(read_list(list, 32'768).back(), (Entry{32'768, 0x7FFF}));
  }),
            0)
      << pc.console;
}

// The key is the component sum times 256 plus the largest component. In the second case all sums
// are 6, so (2, 2, 2) has key 1538 and leads, while the other three tie at 1539 and show the
// sort's own order of ties.
TEST(SortByCompare, BrightnessOrderWithEqualKeys) {
  const struct {
    std::vector<std::uint16_t> in, out;
  } cases[] = {
      {{rgb(31, 31, 31), rgb(0, 0, 0), rgb(10, 0, 0), rgb(0, 10, 0)},
       {rgb(0, 0, 0), rgb(0, 10, 0), rgb(10, 0, 0), rgb(31, 31, 31)}},
      {{rgb(1, 2, 3), rgb(3, 2, 1), rgb(2, 2, 2), rgb(0, 3, 3)},
       {rgb(2, 2, 2), rgb(3, 2, 1), rgb(1, 2, 3), rgb(0, 3, 3)}},
      {{rgb(5, 6, 7)}, {rgb(5, 6, 7)}},
  };
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    for (const auto& c : cases) {
      const near_ptr p = near_words(c.in);
      kelvat::sort_by_compare(p, static_cast<std::uint16_t>(c.in.size()), 2,
                              kelvat::compare_colour_keys);
      EXPECT_EQ(read_words(p, c.in.size()), c.out);
    }
  }),
            0)
      << pc.console;
}

TEST(SortByCompare, AscendingPermutationOfRandomPalettes) {
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    std::mt19937 random(11);
    for (const std::uint16_t n : {2, 3, 16, 240, 256}) {
      // Span 4 allows only 4 * 4 * 4 = 64 colours, so a palette of 240 or 256 must repeat some.
      for (const unsigned span : {4u, 32u}) {  // span 4: many equal keys
        std::vector<std::uint16_t> in(n);
        for (auto& c : in)
          c = rgb(static_cast<int>(random() % span), static_cast<int>(random() % span),
                  static_cast<int>(random() % span));
        const near_ptr p = near_words(in);
        kelvat::sort_by_compare(p, n, 2, kelvat::compare_colour_keys);
        std::vector<std::uint16_t> out = read_words(p, n);
        EXPECT_TRUE(std::is_sorted(out.begin(), out.end(), [](std::uint16_t a, std::uint16_t b) {
          return kelvat::colour_key(a) < kelvat::colour_key(b);
        }));
        // Colours may repeat and carry no tag, so both lists are sorted by value and compared,
        // which checks that each colour occurs as often as before.
        std::sort(in.begin(), in.end());
        std::sort(out.begin(), out.end());
        EXPECT_EQ(out, in);
        lib::near_free(p);
      }
    }
  }),
            0)
      << pc.console;
}

// The general sort against its step-by-step form: the brightness order of palettes with
// many equal keys, and elements of other sizes under another routine (which take the
// general path), element for element.
std::int16_t compare_first_bytes(near_ptr a, near_ptr b) {
  // The routine gets near addresses, not values. Two bytes differ by -255 to 255, which fits the
  // signed result; whatever follows the first byte is ignored, so elements that differ there still
  // tie and reveal their order.
  return static_cast<std::int16_t>(lib::near_byte(a) - lib::near_byte(b));
}

TEST(SortByCompare, SameOrderAsTheStepByStepSort) {
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    std::mt19937 random(5);
    for (const std::uint16_t n : {2, 3, 4, 7, 16, 100, 240, 256, 1000, 8192}) {
      for (const unsigned span : {2u, 4u, 32u}) {
        std::vector<std::uint16_t> in(n);
        for (auto& c : in)
          c = rgb(static_cast<int>(random() % span), static_cast<int>(random() % span),
                  static_cast<int>(random() % span));
        const near_ptr p = near_words(in);
        kelvat_reference::sort_by_compare(p, n, 2, kelvat::compare_colour_keys);
        const std::vector<std::uint16_t> expected = read_words(p, n);
        // The reference sorted the block in place, so the input goes back in before the other sort
        // runs on the same address.
        for (std::size_t k = 0; k < in.size(); ++k)
          lib::set_near_word(static_cast<near_ptr>(p + 2 * k), in[k]);
        kelvat::sort_by_compare(p, n, 2, kelvat::compare_colour_keys);
        EXPECT_EQ(read_words(p, n), expected) << n << " colours, span " << span;
        lib::near_free(p);
      }
      for (const std::uint16_t size : {1, 2, 3, 4}) {
        if (n > 2000) continue;
        // The byte count is rounded up to whole words: 3 elements of 3 bytes take (9 + 1) / 2 = 5
        // words. The spare tenth byte is compared as well, so neither sort may disturb it
        // differently.
        std::vector<std::uint16_t> in((n * size + 1) / 2);
        // The low byte is 0 to 3 and the high byte 0 to 2, for instance 2 * 0x101 + 1 = 0x0203, so
        // first bytes tie often at any element size.
        for (auto& w : in) w = static_cast<std::uint16_t>(random() % 3 * 0x101 + random() % 2);
        const near_ptr p = near_words(in);
        kelvat_reference::sort_by_compare(p, n, size, compare_first_bytes);
        const std::vector<std::uint16_t> expected = read_words(p, in.size());
        for (std::size_t k = 0; k < in.size(); ++k)
          lib::set_near_word(static_cast<near_ptr>(p + 2 * k), in[k]);
        kelvat::sort_by_compare(p, n, size, compare_first_bytes);
        EXPECT_EQ(read_words(p, in.size()), expected) << n << " elements of " << size;
        lib::near_free(p);
      }
    }
  }),
            0)
      << pc.console;
}

TEST(SortByCompare, MovesWholeElements) {
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    // 4-byte elements: a colour and a tag that must travel with it.
    const near_ptr p = near_words({rgb(9, 9, 9), 1, rgb(1, 1, 1), 2, rgb(5, 5, 5), 3});
    // The element size is 4 though the key comes from the colour word alone; exchanging just 2
    // bytes would leave the tags in the order 1, 2, 3.
    kelvat::sort_by_compare(p, 3, 4, kelvat::compare_colour_keys);
    EXPECT_EQ(read_words(p, 6),
              (std::vector<std::uint16_t>{rgb(1, 1, 1), 2, rgb(5, 5, 5), 3, rgb(9, 9, 9), 1}));
  }),
            0)
      << pc.console;
}

TEST(ColourKey, SumThenLargestComponent) {
  EXPECT_EQ(kelvat::colour_key(rgb(0, 0, 0)), 0);
  // The largest key is 23,839, so keys and the differences between them fit a signed 16-bit word.
  EXPECT_EQ(kelvat::colour_key(rgb(31, 31, 31)), 93 * 256 + 31);
  EXPECT_EQ(kelvat::colour_key(rgb(1, 2, 3)), 6 * 256 + 3);
  // Equal sums are decided by the largest component: 6 * 256 + 2 against 6 * 256 + 3.
  EXPECT_LT(kelvat::colour_key(rgb(2, 2, 2)), kelvat::colour_key(rgb(3, 2, 1)));
}

// The rows fit a sum limit that is the low byte of the range and a component limit of (range + 2)
// / 3, fraction dropped and cut to a byte. Range 10 gives 10 and 4, -5 gives 251 and 255, and 300
// gives 300 - 256 = 44 and 100.
TEST(CombineLimits, FromTheRange) {
  const struct {
    std::int16_t range;
    std::uint8_t s, t;
  } cases[] = {{1, 1, 1},    {2, 2, 1},      {3, 3, 1},    {4, 4, 2},     {10, 10, 4},
               {-1, 255, 0}, {-5, 251, 255}, {256, 0, 86}, {300, 44, 100}};
  for (const auto& c : cases) {
    const kelvat::CombineLimits l = kelvat::combine_limits(c.range);
    EXPECT_EQ(l.sum_limit, c.s) << c.range;
    EXPECT_EQ(l.component_limit, c.t) << c.range;
  }
}

// Colour comes first here, the reverse of Entry; both are pairs of 16-bit words, so swapped braces
// would still compile.
struct Counted {
  std::uint16_t colour, count;
};

// A later colour joins an earlier one when the component differences add up to no more than the
// sum limit and none exceeds the component limit. Range 3 gives limits 3 and 1: a step of one in
// each component merges, a step of two in red alone does not. In the three-colour case the second
// is absorbed first, 9 + 5 = 14, and so cannot take in the third, which is 2 away from the first.
TEST(CombineColours, MergesByBothLimits) {
  const struct {
    const char* what;
    std::int16_t range;
    std::vector<Counted> in;
    std::vector<std::uint16_t> counts_after;
    std::uint16_t merged;
  } cases[] = {
      {"range 1 absorbs a neighbour", 1, {{rgb(10, 10, 10), 5}, {rgb(10, 10, 11), 3}}, {8, 0}, 1},
      {"range 1, sum 2", 1, {{rgb(10, 10, 10), 5}, {rgb(10, 11, 11), 3}}, {5, 3}, 0},
      {"range 2, sum 2", 2, {{rgb(10, 10, 10), 5}, {rgb(10, 11, 11), 3}}, {8, 0}, 1},
      {"range 3, one step each", 3, {{rgb(10, 10, 10), 5}, {rgb(11, 11, 11), 3}}, {8, 0}, 1},
      {"range 3, one component 2", 3, {{rgb(10, 10, 10), 5}, {rgb(12, 10, 10), 3}}, {5, 3}, 0},
      {"range 4, one component 2", 4, {{rgb(10, 10, 10), 5}, {rgb(12, 10, 10), 3}}, {8, 0}, 1},
      {"a merged colour is no anchor",
       1,
       {{rgb(10, 10, 10), 9}, {rgb(10, 10, 11), 5}, {rgb(10, 10, 12), 4}},
       {14, 0, 4},
       1},
      {"saturates", 1, {{rgb(1, 1, 1), 50'000}, {rgb(1, 1, 2), 30'000}}, {65'535, 0}, 1},
      {"one colour", 5, {{rgb(3, 3, 3), 7}}, {7}, 0},
  };
  for (const auto& c : cases) {
    // Each case gets its own machine, so no counts or blocks carry over from the one before.
    test_pc::TestPc pc;
    ASSERT_EQ(pc.run([&] {
      const segment_t table = zeroed_table();
      std::vector<std::uint16_t> colours;
      for (const Counted& e : c.in) {
        set_count(table, e.colour, e.count);
        colours.push_back(e.colour);
      }
      const near_ptr p = near_words(colours);
      const kelvat::CombineLimits l = kelvat::combine_limits(c.range);
      EXPECT_EQ(kelvat::combine_colours(table, p, static_cast<std::uint16_t>(colours.size()),
                                        l.sum_limit, l.component_limit),
                c.merged)
          << c.what;
      std::vector<std::uint16_t> counts;
      for (const Counted& e : c.in) counts.push_back(count_of(table, e.colour));
      EXPECT_EQ(counts, c.counts_after) << c.what;
      const std::vector<std::uint16_t> after = read_words(p, colours.size());
      // A count of 0 afterwards marks an absorbed colour, whose list entry must then be
      // removed_colour; survivors keep their place, as the list is not closed up. This works
      // because every input count is above 0.
      for (std::size_t k = 0; k < colours.size(); ++k)
        EXPECT_EQ(after[k], c.counts_after[k] == 0 ? kelvat::removed_colour : colours[k])
            << c.what << ", entry " << k;
    }),
              0)
        << pc.console;
  }
}

// The grid search against every anchor with every later colour: random colour sets
// (spread over all colours, clustered, with removed entries and repeated colours,
// which the driver never passes but the loop defines), every range class, up to the
// 8,192 colours combining takes.
TEST(CombineColours, SameMergesAsComparingEveryPair) {
  test_pc::TestPc pc;
  ASSERT_EQ(pc.run([&] {
    std::mt19937 random(2024);
    const segment_t fast_table = zeroed_table(), plain_table = zeroed_table();
    const near_ptr fast = lib::near_alloc(kelvat::palette_colours_bytes);
    const near_ptr plain = lib::near_alloc(kelvat::palette_colours_bytes);
    int trials = 0;
    std::uint32_t total_merged = 0;
    for (const std::uint16_t n : {1, 2, 9, 60, 700, 3000, 8192}) {
      for (const int cluster : {32, 8, 3}) {
        // The odd ranges wrap into byte limits: -1 gives 255 and 0, 256 gives 0 and 86. The lists
        // of 3000 and 8192 keep only the ranges that leave 1 when divided by 3, which are 1, 4, 7,
        // 10, 25, 100 and 256.
        for (const std::int16_t range : {1, 2, 3, 4, 7, 10, 25, 60, 100, 200, -1, -40, 256, 0}) {
          // Fewer rounds for the big lists: the plain loop is quadratic.
          if (n >= 3000 && range % 3 != 1) continue;
          ++trials;
          // Trials are counted after the skip, so every fourth one that runs may hold repeated
          // colours and removed entries.
          const bool odd_entries = trials % 4 == 0;
          std::vector<std::uint16_t> colours(n);
          std::vector<bool> used(32'768);
          // The base leaves room for the cluster below 32: for cluster 3 it is at most 29, and 29
          // + 2 = 31.
          const int base = static_cast<int>(random() % (33 - cluster));
          for (auto& c : colours) {
            // A colour is drawn again while it is already used, but only if the list needs fewer
            // than half of the cluster * cluster * 32 colours available. Cluster 3 has 288, so 60
            // entries are made distinct, while 700 could never be and the loop would not end
            // without that condition.
            do {
              c = rgb(base + static_cast<int>(random() % cluster),
                      base + static_cast<int>(random() % cluster), static_cast<int>(random() % 32));
            } while (!odd_entries && used[c] && n < cluster * cluster * 32 / 2);
            used[c] = true;
            if (odd_entries && random() % 20 == 0) c = kelvat::removed_colour;
          }
          for (std::uint32_t c = 0; c < 32'768; ++c)
            set_count(fast_table, static_cast<std::uint16_t>(c), 0);
          // About a third of the counts are 40,000, so merging two of them, 80,000, passes the
          // 16-bit limit and tests saturation. A removed entry gets no count.
          for (const std::uint16_t c : colours)
            if (c != kelvat::removed_colour)
              set_count(
                  fast_table, c,
                  static_cast<std::uint16_t>(random() % 3 == 0 ? 40'000 : 1 + random() % 500));
          // Both routines change the counts as they merge, so each has its own table and list,
          // made equal before every trial.
          std::copy_n(lib::far_bytes(fast_table, 0, 0x10000), 0x10000,
                      lib::far_bytes(plain_table, 0, 0x10000));
          for (std::size_t k = 0; k < n; ++k) {
            lib::set_near_word(static_cast<near_ptr>(fast + 2 * k), colours[k]);
            lib::set_near_word(static_cast<near_ptr>(plain + 2 * k), colours[k]);
          }
          const kelvat::CombineLimits l = kelvat::combine_limits(range);
          const std::uint16_t want = kelvat_reference::combine_colours(
              plain_table, plain, n, l.sum_limit, l.component_limit);
          const std::uint16_t got =
              kelvat::combine_colours(fast_table, fast, n, l.sum_limit, l.component_limit);
          SCOPED_TRACE(testing::Message() << n << " colours, cluster " << cluster << ", range "
                                          << range << (odd_entries ? ", odd entries" : ""));
          ASSERT_EQ(got, want);
          total_merged += got;
          ASSERT_EQ(read_words(fast, n), read_words(plain, n));
          // The whole 64 KB is compared, not just the listed colours, so a count written for a
          // colour outside the list is caught too.
          ASSERT_TRUE(std::equal(lib::far_bytes(fast_table, 0, 0x10000),
                                 lib::far_bytes(fast_table, 0, 0x10000) + 0x10000,
                                 lib::far_bytes(plain_table, 0, 0x10000)));
        }
      }
    }
    EXPECT_GT(total_merged, 10'000u);  // the sets do merge, so the comparison means something
  }),
            0)
      << pc.console;
}

}  // namespace
