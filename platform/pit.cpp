#include "platform/pit.h"

#include <ctime>

#include "platform/machine.h"

namespace platform {
namespace {
constexpr std::uint64_t clocks_per_day = 103'090'752'000ull;  // 86,400 s at 1,193,180 Hz
}

std::uint64_t host_clock() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  const int seconds_of_day = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  const auto secs = static_cast<std::uint64_t>(seconds_of_day);
  const unsigned __int128 ns = static_cast<unsigned __int128>(secs) * 1'000'000'000u +
                               static_cast<std::uint64_t>(ts.tv_nsec);
  const auto clocks = static_cast<std::uint64_t>(ns * 1'193'180u / 1'000'000'000u);
  return clocks < clocks_per_day ? clocks : clocks_per_day - 1;  // a leap second
}

void Pit::update_ticks() {
  const std::uint64_t now = m_.clock_now();
  m_.mem.write32(0x40, 0x6C, static_cast<std::uint32_t>(now >> 16));
}

// The counter runs down from 65,536 once per tick: at phase p of a tick it reads
// 65,536 - p, modulo 65,536.
void Pit::latch() {
  const std::uint64_t now = m_.clock_now();
  m_.mem.write32(0x40, 0x6C, static_cast<std::uint32_t>(now >> 16));
  latched_ = static_cast<std::uint16_t>(0x10000 - (now & 0xFFFF));
  latched_bytes_left_ = 2;
}

void Pit::write(std::uint16_t port, std::uint8_t value) {
  // Control words other than the channel 0 latch (mode programming, the divisor
  // bytes on port 0x40) leave the rate at 65,536, the only one this clock models.
  if (port == 0x43 && (value & 0xF0) == 0x00) latch();  // channel 0, counter latch
}

std::uint8_t Pit::read(std::uint16_t port) {
  if (port != 0x40) return 0xFF;
  if (latched_bytes_left_ == 0) {
    latch();
  }
  const std::uint8_t byte = latched_bytes_left_ == 2 ? static_cast<std::uint8_t>(latched_)
                                                     : static_cast<std::uint8_t>(latched_ >> 8);
  --latched_bytes_left_;
  return byte;
}

}  // namespace platform
