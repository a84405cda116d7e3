// Far memory: whole paragraphs above the program, taken from the DOS memory control
// block chain, which this layer walks and rewrites itself (first fit, owner stamp
// psp_segment).
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"
#include "platform/dos_records.h"

namespace lib {

// The DOS memory control block in the paragraph below every block.
using platform::MemoryControlBlock;

segment_t far_try_alloc(std::uint16_t paras);
segment_t far_alloc(std::uint16_t paras);
segment_t far_try_alloc_bytes(std::uint16_t bytes);
segment_t far_alloc_bytes(std::uint16_t bytes);
segment_t far_realloc(segment_t seg, std::uint16_t paras);
// A segment that is not an arena block owned by the program is left alone.
void far_free(segment_t seg);
void far_release(segment_t& variable);
void far_release(Le16& variable);
std::uint16_t far_largest_free();
void far_copy_paras(segment_t source, segment_t destination, std::uint16_t paras);
std::uint16_t paras_for_bytes(std::uint32_t bytes);
// The allocator's fatal message for a request of paras paragraphs (which may be more
// than one block can count), with the largest free block, then exit code 1.
[[noreturn]] void far_overflow(Text message, std::uint64_t paras);

inline Le16& arena_start() { return lib_bss().arena_start; }

}  // namespace lib
