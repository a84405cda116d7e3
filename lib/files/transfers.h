// The exact-transfer layer: a file is opened by a mode string and read or written
// in exact amounts; 0 means the whole amount moved, 1 that it did not.
#pragma once

#include <cstdint>
#include <string_view>

#include "lib/start/data_segment.h"

namespace lib {

// The handle, or 0 when the file cannot be opened or the mode is not accepted.
std::uint16_t file_open(near_ptr path, std::string_view mode);
std::int32_t file_close(std::uint16_t handle);
int file_read(std::uint16_t handle, near_ptr buffer, std::uint16_t count);
int file_read_far(std::uint16_t handle, segment_t seg, std::uint16_t off, std::uint16_t count);
int file_write(std::uint16_t handle, near_ptr buffer, std::uint16_t count);
int file_write_far(std::uint16_t handle, segment_t seg, std::uint16_t off, std::uint16_t count);
// 1 when an error other than "no more files" was pending; always clears it.
int take_file_error();
// Removes a file (DOS function 41h): 0 when it is gone, 1 with file_error set when not.
int file_delete(near_ptr path);

inline constexpr segment_t display_memory = 0xA000;
inline constexpr std::uint16_t bounce_size = 1024;

}  // namespace lib
