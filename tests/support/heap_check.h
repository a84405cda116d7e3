// Checks of the allocators' invariants that read a machine's emulated memory
// directly, so they work inside a run (on lib::pc()) and after it has ended (on
// TestPc::machine), for instance after a fatal message.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lib/start/data_segment.h"
#include "platform/machine.h"

namespace heap_check {

// Where the heap starts: the first value of heap_break, just past the static data.
lib::near_ptr heap_start(const platform::Machine& m);
lib::near_ptr heap_break(const platform::Machine& m);
lib::near_ptr free_list(const platform::Machine& m);
lib::segment_t arena_start(const platform::Machine& m);

// Header addresses on the free list, in list order.
std::vector<lib::near_ptr> free_blocks(const platform::Machine& m);

struct Mcb {
  lib::segment_t seg;  // of the control block itself
  std::uint8_t signature;
  std::uint16_t owner;
  std::uint16_t size;
  bool operator==(const Mcb&) const = default;
};
// The control blocks from the one at seg to the end of the chain.
std::vector<Mcb> mcb_chain(const platform::Machine& m, lib::segment_t seg);
// The control blocks from arena_start to the end of the chain; none before it is found.
std::vector<Mcb> arena(const platform::Machine& m);

// Blocks tile the heap from heap_start to heap_break; every block carries its
// allocated mark or is on the free list; the free list ascends strictly, has no two
// touching blocks and none ending at heap_break.
::testing::AssertionResult near_heap_intact(const platform::Machine& m);
// The DOS chain runs from its first block through arena_start, 'M' blocks up to a
// last one that ends exactly at the top of memory.
::testing::AssertionResult mcb_chain_intact(const platform::Machine& m);
// Both of the above.
::testing::AssertionResult memory_intact(const platform::Machine& m);

}  // namespace heap_check
