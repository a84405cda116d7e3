// The handle layer: DOS file handles with a text or binary mode per handle, counts
// or -1 as results, and the one pending DOS error in file_error.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"
#include "platform/registers.h"

namespace lib {

using platform::SeekOrigin;

namespace handle_kind {
inline constexpr std::uint8_t closed = 0;
inline constexpr std::uint8_t binary = 1;
inline constexpr std::uint8_t text = 2;
}  // namespace handle_kind

inline constexpr std::uint16_t tracked_handles = 32;

// Numeric open modes: 0 to 2 text read / write / both, 4 to 6 the same in binary.
std::int32_t handle_open(near_ptr path, std::uint16_t mode, bool create);
std::int32_t handle_create(near_ptr path, std::uint16_t mode);
std::int32_t handle_close(std::uint16_t handle);
std::int32_t handle_read(std::uint16_t handle, near_ptr buffer, std::uint16_t count);
std::int32_t handle_write(std::uint16_t handle, near_ptr buffer, std::uint16_t count);
std::int32_t handle_read_far(std::uint16_t handle, segment_t seg, std::uint16_t off,
                             std::uint16_t count);
std::int32_t handle_write_far(std::uint16_t handle, segment_t seg, std::uint16_t off,
                              std::uint16_t count);
// New position from the start of the file, or -1.
std::int64_t file_seek(std::uint16_t handle, std::int32_t offset, SeekOrigin whence);
void close_all_handles();

// The handle_mode table and file_error of this run.
inline std::uint8_t* handle_mode() { return lib_init().handle_mode; }
inline Le16& file_error() { return lib_bss().file_error; }

}  // namespace lib
