// The allocators' invariants, checked from the outside: the near heap's blocks and
// free list, the DOS memory control block chain and the far blocks a caller still
// holds. Every check reads the emulated memory of the machine it is given, never
// through the running program, so it works during a run and after one ended (after
// a fatal message, say). It allocates nothing, prints nothing and needs no test
// framework, so fuzz targets and benchmarks call it as the unit tests do.
#pragma once

#include <cstdint>
#include <span>

#include "lib/start/data_segment.h"
#include "platform/machine.h"

namespace lib {

// The globals and limits the checks work from, as they stand in the machine's memory.
struct MemoryState {
  near_ptr heap_start;  // the first value of heap_break: the even end of the static data
  near_ptr heap_break;
  near_ptr free_list;
  segment_t arena_start;  // 0 until the far allocator has found its arena
  segment_t psp_segment;  // the owner stamp of the program's far blocks
  segment_t first_mcb;    // where the DOS chain begins
  segment_t memory_top;   // where its last block must end
};
MemoryState memory_state(const platform::Machine& m);

// The first broken invariant: a short fixed description and the near address or
// segment where it was found. `what` is null when everything holds.
struct MemoryViolation {
  const char* what = nullptr;
  std::uint32_t at = 0;
  explicit operator bool() const { return what != nullptr; }
};

// Blocks tile the heap from its start to heap_break; each is marked allocated or on
// the free list; the free list ascends strictly, no two of its blocks touch and none
// ends at heap_break.
MemoryViolation near_heap_violation(const platform::Machine& m);
// The DOS chain runs from its first block through arena_start, 'M' blocks up to a
// last one that ends exactly at the top of memory.
MemoryViolation mcb_chain_violation(const platform::Machine& m);
// Each held segment is a block of the arena whose owner is the program.
MemoryViolation held_blocks_violation(const platform::Machine& m,
                                      std::span<const segment_t> held_far_blocks);
// All of the above, in that order.
MemoryViolation first_memory_violation(const platform::Machine& m,
                                       std::span<const segment_t> held_far_blocks = {});

}  // namespace lib
