// The DOS directory search, through one static 43-byte transfer area.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"
#include "platform/dos_records.h"

namespace lib {

// The part of the transfer area handed to callers (offset 21 onward).
using platform::SearchResult;

inline constexpr near_ptr search_failed = 0xFFFF;  // the -1 result

near_ptr find_first_file(near_ptr pattern, std::uint16_t attributes);
near_ptr find_next_file();

}  // namespace lib
