// Bytes of emulated memory as strings, and the library's search buffer as DOS
// fills it: what several test files compare and set up. All of them work on the
// running machine (lib::pc()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/start/data_segment.h"
#include "platform/dos_records.h"

namespace test_pc {

void put_near(lib::near_ptr p, std::string_view bytes);
std::string get_near(lib::near_ptr p, std::size_t count);

// Far bytes from seg:off with the offset wrapping inside the segment, as a 16-bit
// program's own copy loop moves them.
void put_far(lib::segment_t seg, std::uint16_t off, std::string_view bytes);
std::string get_far(lib::segment_t seg, std::uint16_t off, std::size_t count);

// The library's 43-byte search buffer, found from the data segment's layout rather
// than through the search code under test, and the record DOS fills there.
lib::near_ptr search_buffer();
const platform::SearchRecord& search_record();
// The address the search functions hand back: the result part of the buffer.
lib::near_ptr search_result_address();

}  // namespace test_pc
