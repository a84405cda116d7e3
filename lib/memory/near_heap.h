// The near heap inside the data segment: first fit over an address-ordered free
// list with 4-byte block headers, growing from the end of the static data toward the
// stack and giving the topmost block back when it is released.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace lib {

// The header in front of every block; the payload follows it.
struct BlockHeader {
  Le16 link;  // allocated: the header's own address; free: the next free header, or 0
  Le16 size;  // payload bytes, always even
};
static_assert(sizeof(BlockHeader) == 4);

inline constexpr std::uint16_t near_request_limit = 64764;  // 0xFD00 - 4

near_ptr near_try_alloc(std::uint16_t count);
near_ptr near_alloc(std::uint16_t count);
// near_alloc's message for a request of count bytes, which may be more than a 16-bit
// request can name (a block whose size would wrap round), then exit code 1.
[[noreturn]] void near_overflow(std::uint32_t count);
void near_free(near_ptr p);
// 0 when the block cannot be placed: then it has been released, except for a count
// above near_request_limit, which fails before anything changes.
near_ptr near_realloc(near_ptr p, std::uint16_t count);
void near_release(near_ptr& variable);
void near_release(Le16& variable);
std::uint16_t near_bytes_free();
// The payload bytes of the allocated block at p: the request rounded up to even, or up
// to two bytes more when it took a hole whose rest could not hold a header. What a
// block read from a file really holds, whatever the file announced.
std::uint16_t near_block_size(near_ptr p);

// After the overflow message: the line on standard error that names the source being
// converted (a batch under /s says nothing else about which one it was).
void note_near_overflow(std::uint32_t asked, std::uint16_t free);

// Internal to the memory layer.
near_ptr heap_grow(std::uint16_t bytes);

inline Le16& heap_break() { return lib_init().heap_break; }
inline Le16& heap_reserve() { return lib_init().heap_reserve; }
inline Le16& free_list() { return lib_bss().free_list; }

}  // namespace lib
