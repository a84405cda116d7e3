#include "lib/start/timer.h"

#include <cstddef>

#include "lib/graphics/bios_services.h"

namespace lib {
namespace {

constexpr std::uint16_t pit_control = 0x43;
constexpr std::uint16_t pit_channel0 = 0x40;
constexpr std::uint8_t latch_channel0 = 0x04;
// Channel 0, low byte then high byte, mode 2 (rate generator), binary: the count
// falls by one per input clock over the whole tick, which mode 3 would not give.
constexpr std::uint8_t channel0_mode2 = 0x34;

constexpr std::uint32_t clocks_per_ms = 1193;
constexpr std::uint32_t ms_per_2_32_clocks = 3600140;   // 2^32 / 1,193, rounded down
constexpr std::uint64_t clocks_per_day = 0x1800B00A00;  // 24 h at 1,193,180 Hz

std::uint64_t as_count(const ElapsedTimer& t) {
  return static_cast<std::uint64_t>(t.words[0]) | static_cast<std::uint64_t>(t.words[1]) << 16 |
         static_cast<std::uint64_t>(t.words[2]) << 32;
}

void store_count(ElapsedTimer& t, std::uint64_t count) {
  t.words[0] = static_cast<std::uint16_t>(count);
  t.words[1] = static_cast<std::uint16_t>(count >> 16);
  t.words[2] = static_cast<std::uint16_t>(count >> 32);
}

// The latch, the two count bytes and the tick count belong to one instant, so the
// BIOS timer interrupt must not run between them.
void read_clock(ElapsedTimer& t) {
  disable_interrupts();
  port_out(pit_control, latch_channel0);
  const std::uint8_t low = port_in(pit_channel0);
  const std::uint8_t high = port_in(pit_channel0);
  const auto count = static_cast<std::uint16_t>(low | high << 8);
  t.words[0] = static_cast<std::uint16_t>(0 - count);  // the counter runs down from 65,536
  const std::uint32_t ticks = bios_tick_count();
  t.words[1] = static_cast<std::uint16_t>(ticks);
  t.words[2] = static_cast<std::uint16_t>(ticks >> 16);
  enable_interrupts();
}

near_ptr timer_text_address() { return near_address(lib_init().timer_text); }

// Writes n as exactly `digits` decimal digits, ending just before `end`.
void put_digits(near_ptr end, std::uint32_t n, int digits) {
  for (int i = 1; i <= digits; ++i) {
    set_near_byte(static_cast<near_ptr>(end - i), static_cast<std::uint8_t>('0' + n % 10));
    n /= 10;
  }
}

}  // namespace

void timer_start(ElapsedTimer& timer) {
  if (lib_init().pit_mode_pending != 0) {
    // Once per run. The mode is not put back at exit: the divisor is the BIOS's own,
    // so its tick rate does not change.
    lib_init().pit_mode_pending = 0;
    disable_interrupts();
    port_out(pit_control, channel0_mode2);
    port_out(pit_channel0, 0x00);  // divisor 65,536
    port_out(pit_channel0, 0x00);
    enable_interrupts();
  }
  read_clock(timer);
}

void timer_stop(ElapsedTimer& timer) {
  ElapsedTimer now{};
  read_clock(now);
  std::uint64_t elapsed = (as_count(now) - as_count(timer)) & 0xFFFF'FFFF'FFFFull;
  // The BIOS count went back to 0 at midnight.
  if ((elapsed >> 47) != 0) elapsed = (elapsed + clocks_per_day) & 0xFFFF'FFFF'FFFFull;
  store_count(timer, elapsed);
}

std::uint32_t timer_milliseconds(const ElapsedTimer& timer) {
  const std::uint32_t low = static_cast<std::uint32_t>(timer.words[1]) << 16 | timer.words[0];
  return low / clocks_per_ms + static_cast<std::uint32_t>(timer.words[2]) * ms_per_2_32_clocks;
}

// hh:mm:ss.mmm. The hours take as many digits as they need, at least two, so a
// time of 100 hours or more reads as what it is rather than as two wrong digits;
// the largest millisecond count gives 1193 hours, which the buffer holds.
near_ptr timer_format(const ElapsedTimer& timer) {
  const std::uint32_t ms = timer_milliseconds(timer);
  std::uint32_t minutes = ms / 60000;
  const std::uint32_t rest = ms % 60000;
  const std::uint32_t hours = minutes / 60;
  minutes %= 60;

  int hour_digits = 2;
  for (std::uint32_t h = hours / 100; h != 0; h /= 10) ++hour_digits;

  const near_ptr text = timer_text_address();
  near_ptr at = static_cast<near_ptr>(text + hour_digits);
  put_digits(at, hours, hour_digits);
  set_near_byte(at, ':');
  put_digits(static_cast<near_ptr>(at + 3), minutes, 2);
  set_near_byte(static_cast<near_ptr>(at + 3), ':');
  put_digits(static_cast<near_ptr>(at + 6), rest / 1000, 2);
  set_near_byte(static_cast<near_ptr>(at + 6), '.');
  put_digits(static_cast<near_ptr>(at + 10), rest % 1000, 3);
  set_near_byte(static_cast<near_ptr>(at + 10), 0);
  return text;
}

static_assert(sizeof(LibInit::timer_text) >= 4 + 10 + 1, "1193:02:47.295 and its NUL");

}  // namespace lib
