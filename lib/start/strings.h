// NUL-terminated 8-bit strings and byte areas in the data segment. Offsets wrap
// inside the segment, as near pointers do.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace lib {

std::uint16_t string_length(near_ptr s);
void string_copy(near_ptr destination, near_ptr source);
void string_append(near_ptr destination, near_ptr source);
near_ptr find_char(near_ptr s, std::uint8_t c);       // 0 when absent; c 0 finds the NUL
near_ptr find_last_char(near_ptr s, std::uint8_t c);  // 0 when absent
// 0 when the first n bytes are equal (or a common NUL comes first); otherwise 1 or -1
// by the first differing byte, compared as signed 8-bit values.
int compare_prefix(near_ptr a, near_ptr b, std::uint16_t n);
std::uint16_t to_lower(std::uint16_t c);
std::int16_t parse_int(near_ptr s);
// Overlap-safe; note the order: source first.
void move_bytes(near_ptr source, near_ptr destination, std::uint16_t count);
// Note the order: count before the value.
void fill_bytes(near_ptr destination, std::uint16_t count, std::uint8_t value);

}  // namespace lib
