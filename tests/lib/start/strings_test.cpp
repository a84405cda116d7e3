#include "lib/start/strings.h"

#include <gtest/gtest.h>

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

}  // namespace
