#include "lib/start/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/test_pc.h"

namespace {

using test_pc::near_string;
using test_pc::NearString;

TEST(Strings, ParseInt) {
  const struct {
    const char* text;
    std::int16_t value;
  } cases[] = {
      {"12", 12},    {"-5", -5}, {"+7", 7},      {"0x1f", 31}, {"0X10", 16},    {"12x5", 12},
      {"12X5", 197}, {"", 0},    {"abc", 0},     {" 5", 0},    {"70000", 4464}, {"0xz", 35},
      {"0xG", 16},   {"--5", 0}, {"-0x10", -16}, {"3.pic", 3},
  };
  test_pc::TestPc pc;
  pc.run([&] {
    for (const auto& c : cases) EXPECT_EQ(lib::parse_int(NearString(c.text)), c.value) << c.text;
  });
}

TEST(Strings, ComparePrefix) {
  const struct {
    const char *a, *b;
    std::uint16_t n;
    int result;
  } cases[] = {
      {"GIF87a", "GIF89a", 3, 0}, {"GIF87a", "GIF89a", 5, -1}, {"GIF89a", "GIF87a", 5, 1},
      {"abc", "abd", 0, 0},       {"ab", "ab", 10, 0},         {"ab", "abc", 10, -1},
      {"\x80", "\x7F", 1, -1},  // bytes compare as signed values
  };
  test_pc::TestPc pc;
  pc.run([&] {
    for (const auto& c : cases)
      EXPECT_EQ(lib::compare_prefix(NearString(c.a), NearString(c.b), c.n), c.result)
          << c.a << " " << c.b;
  });
}

TEST(Strings, SearchCopyAndCase) {
  test_pc::TestPc pc;
  pc.run([] {
    NearString s("a/b/c");
    EXPECT_EQ(lib::string_length(s), 5);
    EXPECT_EQ(lib::find_char(s, '/'), s + 1);
    EXPECT_EQ(lib::find_last_char(s, '/'), s + 3);
    EXPECT_EQ(lib::find_char(s, 'x'), 0);
    EXPECT_EQ(lib::find_last_char(s, 'x'), 0);
    EXPECT_EQ(lib::find_char(s, 0), s + 5);

    NearString buf("............");
    lib::string_copy(buf, s);
    lib::string_append(buf, NearString("!"));
    EXPECT_EQ(near_string(buf), "a/b/c!");

    EXPECT_EQ(lib::to_lower('Q'), 'q');
    for (std::uint16_t c : {std::uint16_t{'q'}, std::uint16_t{'@'}, std::uint16_t{'['},
                            std::uint16_t{0xC4}, std::uint16_t{0x141}})
      EXPECT_EQ(lib::to_lower(c), c);
  });
}

// Overlapping moves in either direction copy the original bytes, without smearing.
TEST(Strings, MoveAndFill) {
  test_pc::TestPc pc;
  pc.run([] {
    NearString s("abcdef");
    lib::move_bytes(s, s + 1, 5);
    EXPECT_EQ(near_string(s), "aabcde");
    lib::move_bytes(s + 1, s, 5);
    EXPECT_EQ(near_string(s), "abcdee");
    lib::fill_bytes(s + 2, 3, 'z');
    EXPECT_EQ(near_string(s), "abzzze");
    lib::fill_bytes(s, 0, 'q');
    EXPECT_EQ(near_string(s), "abzzze");
  });
}

// The whole data segment as the host sees it, with the areas near both of its ends
// (where near ranges wrap) set to distinct bytes; put back as it was when it ends,
// so the program's own static data and stack survive the case.
class SegmentCase {
 public:
  SegmentCase() : saved_(segment(), segment() + 0x10000) {
    for (std::uint32_t i = 0; i < 0x200; ++i) {
      segment()[i] = static_cast<std::uint8_t>(0x40 + i % 61);
      segment()[0xFE00 + i] = static_cast<std::uint8_t>(0x80 + i % 67);
    }
    model_.assign(segment(), segment() + 0x10000);
  }
  ~SegmentCase() { std::memcpy(segment(), saved_.data(), saved_.size()); }
  SegmentCase(const SegmentCase&) = delete;
  SegmentCase& operator=(const SegmentCase&) = delete;

  static std::uint8_t* segment() { return lib::near_bytes(0, 0x10000); }
  // What the segment should hold; the reference loops below work on it.
  std::vector<std::uint8_t>& model() { return model_; }
  bool matches() const { return std::memcmp(segment(), model_.data(), model_.size()) == 0; }

 private:
  std::vector<std::uint8_t> saved_;
  std::vector<std::uint8_t> model_;
};

std::uint16_t at(std::uint32_t base, std::uint32_t i) {
  return static_cast<std::uint16_t>(base + i);
}

// The PC's loops, one byte at a time with 16-bit offsets: what the library's spans
// must reproduce, in the wrapped and overlapping cases too.
void model_move(std::vector<std::uint8_t>& m, std::uint16_t src, std::uint16_t dst,
                std::uint16_t n) {
  if (dst > src)
    for (std::uint32_t i = n; i > 0; --i) m[at(dst, i - 1)] = m[at(src, i - 1)];
  else
    for (std::uint32_t i = 0; i < n; ++i) m[at(dst, i)] = m[at(src, i)];
}

void model_copy(std::vector<std::uint8_t>& m, std::uint16_t dst, std::uint16_t src) {
  for (std::uint32_t i = 0;; ++i) {
    const std::uint8_t c = m[at(src, i)];
    m[at(dst, i)] = c;
    if (c == 0) return;
  }
}

TEST(Strings, MoveMatchesTheByteLoopWhereAreasWrapOrOverlap) {
  const struct {
    std::uint16_t source, destination, count;
  } cases[] = {
      {0x1000, 0x1001, 100},    // overlapping, destination above
      {0x1001, 0x1000, 100},    // overlapping, destination below
      {0xFFF0, 0x0100, 0x20},   // the source runs past the end of the segment
      {0x0100, 0xFFF0, 0x20},   // the destination does
      {0xFFF8, 0xFFFC, 0x10},   // both wrap, destination above: top down
      {0xFFFC, 0xFFF8, 0x10},   // both wrap, destination below: bottom up
      {0x0004, 0xFFF8, 0x10},   // above the source by number, yet it overlaps the source's start
      {0xFFF8, 0x0004, 0x10},   // below by number, overlapping the source's end
      {0x0000, 0xFFF0, 0x10},   // ends exactly at the end of the segment
      {0x0000, 0x0001, 0xFFFF}  // the whole segment up by one
  };
  test_pc::TestPc pc;
  pc.run([&] {
    for (const auto& c : cases) {
      SegmentCase seg;
      model_move(seg.model(), c.source, c.destination, c.count);
      lib::move_bytes(c.source, c.destination, c.count);
      EXPECT_TRUE(seg.matches()) << std::hex << c.source << " -> " << c.destination << " count "
                                 << c.count;
    }
  });
}

TEST(Strings, FillWrapsToTheStartOfTheSegment) {
  const struct {
    std::uint16_t destination, count;
  } cases[] = {
      {0xFFFC, 8}, {0xFFF0, 0x10}, {0x0000, 0x10}, {0x8000, 0xFFFF}, {0xFFFF, 1}, {0x1234, 0},
  };
  test_pc::TestPc pc;
  pc.run([&] {
    for (const auto& c : cases) {
      SegmentCase seg;
      for (std::uint32_t i = 0; i < c.count; ++i) seg.model()[at(c.destination, i)] = 0xE5;
      lib::fill_bytes(c.destination, c.count, 0xE5);
      EXPECT_TRUE(seg.matches()) << std::hex << c.destination << " count " << c.count;
    }
  });
}

// A string that runs past the end of the segment goes on at offset 0; one with no
// NUL in 65,535 bytes has that length.
TEST(Strings, LengthAndCopyAcrossTheEndOfTheSegment) {
  test_pc::TestPc pc;
  pc.run([] {
    {
      SegmentCase seg;
      std::memcpy(SegmentCase::segment() + 0xFFFD, "abc", 3);
      std::memcpy(SegmentCase::segment(), "de", 3);
      EXPECT_EQ(lib::string_length(0xFFFD), 5);
      EXPECT_EQ(lib::string_length(0xFFFF), 3);
      EXPECT_EQ(lib::string_length(0x0000), 2);
    }
    {
      SegmentCase seg;
      std::memset(SegmentCase::segment(), 'x', 0x10000);
      EXPECT_EQ(lib::string_length(0x0123), 0xFFFF);
      SegmentCase::segment()[0x0122] = 0;  // the one NUL, 65,535 bytes on
      EXPECT_EQ(lib::string_length(0x0123), 0xFFFF);
      SegmentCase::segment()[0x0121] = 0;
      EXPECT_EQ(lib::string_length(0x0123), 0xFFFE);
    }

    const struct {
      std::uint16_t destination, source;
      bool overlapping_up = false;
    } copies[] = {
        {0x2000, 0xFFFD},        // the source wraps
        {0xFFFD, 0x0150},        // the destination wraps
        {0x0FFF, 0x1000},        // one below the source, overlapping
        {0x1000, 0x1000},        // onto itself
        {0x1000, 0x0FF0},        // above the source, past its NUL
        {0x1003, 0x1000, true},  // a little above the source, overlapping
    };
    for (const auto& c : copies) {
      SegmentCase seg;
      std::memcpy(SegmentCase::segment() + 0xFFFD, "abc", 3);
      std::memcpy(SegmentCase::segment(), "de", 3);
      std::memcpy(SegmentCase::segment() + 0x0150, "0123456789", 11);
      std::memcpy(SegmentCase::segment() + 0x0FF0, "fedcba", 7);
      std::memcpy(SegmentCase::segment() + 0x1000, "hello world", 12);
      seg.model().assign(SegmentCase::segment(), SegmentCase::segment() + 0x10000);
      if (c.overlapping_up) {
        // Onto itself a little higher up: the string arrives whole, where the PC's
        // loop would smear its first bytes round the segment for ever.
        std::memmove(&seg.model()[c.destination], &seg.model()[c.source], sizeof "hello world");
      } else {
        model_copy(seg.model(), c.destination, c.source);
      }
      lib::string_copy(c.destination, c.source);
      EXPECT_TRUE(seg.matches()) << std::hex << c.source << " -> " << c.destination;
    }
  });
}

}  // namespace
