// Expansion of the command words: wildcard words become the matching file names,
// name+N becomes a numbered series of N names.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace lib {

inline constexpr std::uint16_t max_arguments = 2048;
inline constexpr std::uint16_t wildcard_buffer_size = 80;

void expand_arguments(std::uint16_t& count, near_ptr& vector);
void add_argument(near_ptr s);
void increment_name_number(near_ptr s);

}  // namespace lib
