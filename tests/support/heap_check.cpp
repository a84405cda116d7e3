/*
 * Reads the allocators' state straight from an emulated machine's memory and turns the library's
 * violation records into GoogleTest results. The starting addresses come from lib::memory_state,
 * and the two walks, over the free list and over the control blocks, follow the links from there.
 * Both walks stop at a fixed length, so a damaged list gives a long vector instead of a hang.
 */
#include "tests/support/heap_check.h"

#include <span>

#include "platform/dos_records.h"

namespace heap_check {
namespace {

// More steps than any heap or chain can have blocks: a longer walk is a loop.
constexpr std::size_t walk_limit = 0x10000;

::testing::AssertionResult as_assertion(const lib::MemoryViolation& v) {
  // A violation that tests false means nothing was found. Otherwise the message gives the address
  // in decimal and then in hex.
  if (!v) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << v.what << " (at " << v.at << ", 0x" << std::hex << v.at << ")";
}

Mcb read_mcb(const platform::Machine& m, lib::segment_t seg) {
  return Mcb{seg, m.mem.read8(seg, offsetof(platform::MemoryControlBlock, signature)),
             m.mem.read16(seg, offsetof(platform::MemoryControlBlock, owner)),
             m.mem.read16(seg, offsetof(platform::MemoryControlBlock, size))};
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Mcb& b) {
  return out << "{" << std::hex << b.seg << ": '" << static_cast<char>(b.signature) << "', owner "
             << b.owner << ", size " << b.size << std::dec << "}";
}

lib::near_ptr heap_start(const platform::Machine& m) { return lib::memory_state(m).heap_start; }
lib::near_ptr heap_break(const platform::Machine& m) { return lib::memory_state(m).heap_break; }
lib::near_ptr free_list(const platform::Machine& m) { return lib::memory_state(m).free_list; }
lib::segment_t arena_start(const platform::Machine& m) { return lib::memory_state(m).arena_start; }

std::vector<lib::near_ptr> free_blocks(const platform::Machine& m) {
  std::vector<lib::near_ptr> out;
  // The first word of a free header is the near address of the next one, and 0 ends the list. A
  // list that loops comes back with exactly walk_limit entries.
  for (lib::near_ptr h = free_list(m); h != 0 && out.size() < walk_limit;
       h = m.mem.read16(m.cpu.ds, h))
    out.push_back(h);
  return out;
}

std::vector<Mcb> mcb_chain(const platform::Machine& m, lib::segment_t seg) {
  std::vector<Mcb> out;
  while (out.size() < walk_limit) {
    out.push_back(read_mcb(m, seg));
    // Kept in 32 bits so that a size reaching past segment 0xFFFF ends the walk rather than
    // wrapping to a low segment.
    const std::uint32_t next = platform::mcb_next(seg, out.back().size);
    // The block was stored before this test, so the end block, or one with a bad signature, is
    // still the last element returned.
    if (out.back().signature != platform::mcb_mid || next > 0xFFFF) break;
    seg = static_cast<lib::segment_t>(next);
  }
  return out;
}

std::vector<Mcb> arena(const platform::Machine& m) {
  const lib::segment_t seg = arena_start(m);
  // Segment 0 stands for an arena not found yet; walking from it would read low memory as control
  // blocks.
  return seg == 0 ? std::vector<Mcb>{} : mcb_chain(m, seg);
}

::testing::AssertionResult near_heap_intact(const platform::Machine& m) {
  return as_assertion(lib::near_heap_violation(m));
}

::testing::AssertionResult mcb_chain_intact(const platform::Machine& m) {
  return as_assertion(lib::mcb_chain_violation(m));
}

::testing::AssertionResult memory_intact(const platform::Machine& m,
                                         std::initializer_list<lib::segment_t> held_far_blocks) {
  return as_assertion(lib::first_memory_violation(
      m, std::span<const lib::segment_t>(held_far_blocks.begin(), held_far_blocks.size())));
}

}  // namespace heap_check
