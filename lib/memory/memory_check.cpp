#include "lib/memory/memory_check.h"

#include <cstddef>

#include "lib/memory/near_heap.h"
#include "platform/dos_records.h"

namespace lib {
namespace {

// A record copied out of emulated memory, its bytes taken with the offset wrapping
// inside the segment as the PC reads them; a damaged pointer can therefore name any
// offset without the check leaving the segment.
template <typename T>
T record_at(const platform::Memory& mem, segment_t seg, std::uint32_t off) {
  static_assert(alignof(T) == 1);
  T out;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&out);
  for (std::size_t i = 0; i < sizeof out; ++i)
    bytes[i] = mem.read8(seg, static_cast<std::uint16_t>(off + i));
  return out;
}

std::uint16_t ds_word(const platform::Machine& m, std::uint32_t off) {
  return m.mem.read16(m.cpu.ds, static_cast<std::uint16_t>(off));
}

BlockHeader header_at(const platform::Machine& m, std::uint32_t at) {
  return record_at<BlockHeader>(m.mem, m.cpu.ds, at);
}

platform::MemoryControlBlock mcb_at(const platform::Machine& m, segment_t seg) {
  return record_at<platform::MemoryControlBlock>(m.mem, seg, 0);
}

constexpr MemoryViolation intact{};

}  // namespace

MemoryState memory_state(const platform::Machine& m) {
  const auto init = [&](std::size_t field) { return ds_word(m, lib_init_offset + field); };
  const std::uint16_t bss = init(offsetof(LibInit, bss_start));
  const auto lib_bss_word = [&](std::size_t field) { return ds_word(m, bss + field); };
  return MemoryState{
      even(init(offsetof(LibInit, bss_end))),
      init(offsetof(LibInit, heap_break)),
      lib_bss_word(offsetof(LibBss, free_list)),
      lib_bss_word(offsetof(LibBss, arena_start)),
      lib_bss_word(offsetof(LibBss, psp_segment)),
      m.first_mcb(),
      m.profile().top_segment,
  };
}

// One walk over the tiles from the heap's start, with the free list walked beside it:
// both ascend, so a list entry that is not the next tile it should be shows at once,
// and nothing has to be remembered but the list's position.
MemoryViolation near_heap_violation(const platform::Machine& m) {
  const MemoryState s = memory_state(m);
  const std::uint32_t brk = s.heap_break;
  if (brk < s.heap_start) return {"heap_break lies below the start of the heap", brk};
  if (brk % 2 != 0) return {"heap_break is odd", brk};

  // The list alone first: strictly ascending inside the heap, so the walk ends.
  for (std::uint32_t h = s.free_list, previous = 0; h != 0; previous = h, h = ds_word(m, h)) {
    if (previous != 0 && h <= previous) return {"the free list does not ascend", previous};
    if (h < s.heap_start || h >= brk) return {"a free-list entry lies outside the heap", h};
  }

  std::uint32_t next_free = s.free_list;  // the list's next block, 0 past its end
  std::uint32_t free_end = 0;             // end of the last free block met, 0 for none
  std::uint32_t at = s.heap_start;
  while (at < brk) {
    if (at + 4 > brk) return {"a block header runs past heap_break", at};
    const BlockHeader h = header_at(m, at);
    if (h.size % 2 != 0) return {"a block has an odd size", at};
    const std::uint32_t end = at + 4 + h.size;
    if (end > brk) return {"a block runs past heap_break", at};
    if (next_free != 0 && next_free < at)
      return {"a free-list entry is not a heap block", next_free};
    if (next_free == at) {
      if (at == free_end) return {"two free blocks touch", at};
      if (end == brk) return {"a free block ends at heap_break", at};
      free_end = end;
      next_free = h.link;
    } else if (h.link != at) {
      return {"a block is neither marked allocated nor on the free list", at};
    }
    at = end;
  }
  if (next_free != 0) return {"a free-list entry lies outside the heap", next_free};
  return intact;
}

MemoryViolation mcb_chain_violation(const platform::Machine& m) {
  const MemoryState s = memory_state(m);
  bool arena_seen = s.arena_start == 0;
  std::uint32_t seg = s.first_mcb;
  for (;;) {
    const auto b = mcb_at(m, static_cast<segment_t>(seg));
    arena_seen = arena_seen || seg == s.arena_start;
    const std::uint32_t next = platform::mcb_next(static_cast<segment_t>(seg), b.size);
    if (b.signature != platform::mcb_mid) {
      // The allocator stops at any other byte, but only 'Z' is a chain's end: any
      // other byte there is a control block something wrote over.
      if (b.signature != platform::mcb_last)
        return {"a block's signature is neither 'M' nor 'Z'", seg};
      if (next != s.memory_top) return {"the last block does not end at the top of memory", seg};
      if (!arena_seen) return {"arena_start is not on the chain", s.arena_start};
      return intact;
    }
    // Each step moves up, so the walk ends.
    if (next >= s.memory_top) return {"an 'M' block reaches the top of memory", seg};
    seg = next;
  }
}

MemoryViolation held_blocks_violation(const platform::Machine& m,
                                      std::span<const segment_t> held_far_blocks) {
  const MemoryState s = memory_state(m);
  for (const segment_t block : held_far_blocks) {
    if (s.arena_start == 0) return {"a far block is held before the arena was found", block};
    const std::uint32_t wanted = block - 1u;
    std::uint32_t seg = s.arena_start;
    for (;;) {
      const auto b = mcb_at(m, static_cast<segment_t>(seg));
      if (seg == wanted) {
        if (b.owner != s.psp_segment)
          return {"a held far block is not owned by the program", block};
        break;
      }
      const std::uint32_t next = platform::mcb_next(static_cast<segment_t>(seg), b.size);
      if (seg > wanted || b.signature != platform::mcb_mid || next > 0xFFFF)
        return {"a held far block is not on the arena", block};
      seg = next;
    }
  }
  return intact;
}

MemoryViolation first_memory_violation(const platform::Machine& m,
                                       std::span<const segment_t> held_far_blocks) {
  if (const MemoryViolation v = near_heap_violation(m)) return v;
  if (const MemoryViolation v = mcb_chain_violation(m)) return v;
  return held_blocks_violation(m, held_far_blocks);
}

}  // namespace lib
