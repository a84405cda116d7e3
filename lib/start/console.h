// The two output channels. The console channel (handle 1) carries banners, usage
// and progress and is silenced by silent_mode; the DOS display channel (function 9)
// carries fatal messages and is never silenced.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace lib {

inline Le16& silent_mode() { return lib_bss().silent_mode; }

void console_write(near_ptr s);
void print_text(near_ptr s);
void print_line(near_ptr s);
void print_unsigned(std::uint16_t n);
void dos_function(std::uint8_t function, near_ptr p);
void dos_print(near_ptr s);
void dos_print_unsigned(std::uint16_t n);
// The same for a figure that may not fit 16 bits (a request too large for one block).
void dos_print_unsigned_long(std::uint32_t n);
[[noreturn]] void abort_with_message(near_ptr s);

// The decimal digits of n, without leading zeros, in the static digit buffer.
near_ptr decimal_digits(std::uint16_t n);

}  // namespace lib
