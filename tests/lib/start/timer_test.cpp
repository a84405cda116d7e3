#include "lib/start/timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_pc.h"

namespace {

using platform::PortWrite;
using test_pc::near_string;

constexpr std::uint64_t clocks_per_second = 1'193'180;
constexpr std::uint64_t clocks_per_day = 86'400 * clocks_per_second;

// A stopped timer whose words give exactly ms milliseconds.
lib::ElapsedTimer timer_for_ms(std::uint32_t ms) {
  const std::uint32_t low = (ms % 3'600'140) * 1'193;
  return {{static_cast<std::uint16_t>(low), static_cast<std::uint16_t>(low >> 16),
           static_cast<std::uint16_t>(ms / 3'600'140)}};
}

std::uint64_t count_of(const lib::ElapsedTimer& t) {
  return t.words[0] | static_cast<std::uint64_t>(t.words[1]) << 16 |
         static_cast<std::uint64_t>(t.words[2]) << 32;
}

// Start and stop on the fake clock; the start times make the subtraction borrow
// across words, and one run crosses midnight.
TEST(Timer, MeasuresElapsedClocks) {
  const struct {
    std::uint64_t start, stop;
    std::uint64_t elapsed;
    std::uint32_t ms;
    const char* text;
  } cases[] = {
      {0x1'FFFF'FF00, 0x1'FFFF'FF00 + 1'193, 1'193, 1, "00:00:00.001"},
      {0x0'0001'FFFF, 0x0'0002'FFFF, 65'536, 54, "00:00:00.054"},  // one tick
      {1'000, 1'000 + 72'773'000, 72'773'000, 61'000, "00:01:01.000"},
      {0x7'0000'8000, 0x7'0000'8000 + 4'442'083'284, 4'442'083'284, 3'723'456, "01:02:03.456"},
      // from 23:59:59 to 00:00:02
      {clocks_per_day - clocks_per_second, 2 * clocks_per_second, 3 * clocks_per_second, 3'000,
       "00:00:03.000"},
      {12'345, 12'345, 0, 0, "00:00:00.000"},
  };
  for (const auto& c : cases) {
    test_pc::TestPc pc;
    pc.clock = c.start;
    pc.run([&] {
      lib::ElapsedTimer t{};
      lib::timer_start(t);
      EXPECT_EQ(count_of(t), c.start);
      pc.clock = c.stop;
      lib::timer_stop(t);
      EXPECT_EQ(count_of(t), c.elapsed) << c.text;
      EXPECT_EQ(lib::timer_milliseconds(t), c.ms) << c.text;
      EXPECT_EQ(near_string(lib::timer_format(t)), c.text);
    });
  }
}

// Channel 0 is put into mode 2 once per run, before the first reading; every
// reading is a latch command and leaves interrupts enabled again.
TEST(Timer, ReprogramsChannelZeroOnce) {
  test_pc::TestPc pc;
  pc.clock = 5'000'000;
  std::vector<PortWrite> after_first, after_second;
  bool pending_before = false, pending_after = true, interrupts = false;
  pc.run([&] {
    pending_before = lib::lib_init().pit_mode_pending != 0;
    lib::ElapsedTimer a{}, b{};
    lib::timer_start(a);
    after_first = pc.machine->port_writes();
    lib::timer_start(b);
    lib::timer_stop(a);
    after_second = pc.machine->port_writes();
    pending_after = lib::lib_init().pit_mode_pending != 0;
    interrupts = pc.machine->cpu.interrupts;
  });
  EXPECT_TRUE(pending_before);
  EXPECT_FALSE(pending_after);
  EXPECT_TRUE(interrupts);
  const std::vector<PortWrite> first = {{0x43, 0x34}, {0x40, 0x00}, {0x40, 0x00}, {0x43, 0x04}};
  EXPECT_EQ(after_first, first);
  std::vector<PortWrite> second = first;
  second.push_back({0x43, 0x04});
  second.push_back({0x43, 0x04});
  EXPECT_EQ(after_second, second);
}

// Below 100 hours the text is the fixed 12-character form; from there the hours
// take the digits they need, up to the largest 32-bit millisecond count.
TEST(Timer, FormatsHoursBeyondTwoDigits) {
  const struct {
    std::uint32_t ms;
    const char* text;
  } cases[] = {
      {359'999'999, "99:59:59.999"},    {360'000'000, "100:00:00.000"},
      {921'600'000, "256:00:00.000"},   {3'600'000'000u, "1000:00:00.000"},
      {0xFFFF'FFFFu, "1193:02:47.295"}, {1, "00:00:00.001"},  // shorter again after a long one
  };
  test_pc::TestPc pc;
  pc.run([&] {
    const std::uint16_t init_end = lib::lib_init().init_end;
    for (const auto& c : cases) {
      const lib::ElapsedTimer t = timer_for_ms(c.ms);
      ASSERT_EQ(lib::timer_milliseconds(t), c.ms);
      EXPECT_EQ(near_string(lib::timer_format(t)), c.text);
    }
    // The longest text stays inside its buffer.
    EXPECT_EQ(lib::lib_init().init_end, init_end);
  });
}

}  // namespace
