// The execution timer: the BIOS tick count and the interval timer's counter as one
// 48-bit count of 1,193,180 Hz clocks since midnight.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace lib {

// Least significant word first: clocks into the tick, then the tick count.
struct ElapsedTimer {
  std::uint16_t words[3];
};

void timer_start(ElapsedTimer& timer);
void timer_stop(ElapsedTimer& timer);
std::uint32_t timer_milliseconds(const ElapsedTimer& timer);
// The static text hh:mm:ss.mmm; the next call overwrites it.
near_ptr timer_format(const ElapsedTimer& timer);

}  // namespace lib
