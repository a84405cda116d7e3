// The allocators' invariants for GoogleTest: thin wrappers over the library's own
// check (lib/memory/memory_check.h), which reads a machine's emulated memory
// directly, so they work inside a run (on lib::pc()) and after it has ended (on
// TestPc::machine), for instance after a fatal message. Also views of the heap and
// the chain for tests that compare them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "lib/memory/memory_check.h"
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
std::ostream& operator<<(std::ostream& out, const Mcb& b);
// The control blocks from the one at seg to the end of the chain.
std::vector<Mcb> mcb_chain(const platform::Machine& m, lib::segment_t seg);
// The control blocks from arena_start to the end of the chain; none before it is found.
std::vector<Mcb> arena(const platform::Machine& m);

// See lib::near_heap_violation.
::testing::AssertionResult near_heap_intact(const platform::Machine& m);
// See lib::mcb_chain_violation.
::testing::AssertionResult mcb_chain_intact(const platform::Machine& m);
// Both of the above, and each held far block is the program's block on the arena.
::testing::AssertionResult memory_intact(
    const platform::Machine& m, std::initializer_list<lib::segment_t> held_far_blocks = {});

}  // namespace heap_check
