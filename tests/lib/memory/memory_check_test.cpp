// The invariant check finds each kind of damage to the near heap, the DOS chain and
// the far blocks a caller holds, during a run and after it ended.
#include "lib/memory/memory_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "tests/support/test_pc.h"

namespace {

using lib::near_ptr;
using lib::segment_t;

// The 4-byte header lies directly below the payload pointer that near_alloc returns; writing to
// its link or size is how the near-heap cases do their damage.
lib::BlockHeader& header_of(near_ptr p) { return lib::near_ref<lib::BlockHeader>(p - 4); }
near_ptr header(near_ptr p) { return static_cast<near_ptr>(p - 4); }
lib::MemoryControlBlock& mcb_of(segment_t block) {
  return lib::far_ref<lib::MemoryControlBlock>(static_cast<segment_t>(block - 1), 0);
}

// What each case starts from: four near blocks a < b < c < d with a and c free, so
// the free list is a -> c; and two far blocks x < y on the arena.
struct Scene {
  near_ptr a, b, c, d;
  segment_t x, y;
  std::vector<segment_t> held;
};

// b and d stay allocated so that a and c neither touch each other nor reach the break, where a
// release would shrink the heap instead of adding to the free list. held starts empty; a case that
// needs held blocks fills it.
Scene build_scene() {
  Scene s;
  s.a = lib::near_alloc(8);
  s.b = lib::near_alloc(8);
  s.c = lib::near_alloc(8);
  s.d = lib::near_alloc(8);
  lib::near_free(s.a);
  lib::near_free(s.c);
  s.x = lib::far_alloc(10);
  s.y = lib::far_alloc(20);
  return s;
}

struct Case {
  const char* name;
  std::function<void(Scene&)> damage;
  const char* violation;  // nullptr: intact
};

// Each case starts from a new scene. The expected text must be the first violation reported, so
// damage that breaks several rules also fixes which one is found first.
const Case cases[] = {
    {"untouched", [](Scene&) {}, nullptr},
    {"held blocks of the program",
     [](Scene& s) {
       s.held = {s.x, s.y};
     },
     nullptr},
    {"allocated mark lost", [](Scene& s) { header_of(s.b).link = 0x1234; },
     "a block is neither marked allocated nor on the free list"},
    {"free list out of order",
     [](Scene& s) {
       // The list becomes c -> a -> end. Both entries are real free blocks, so only their order is
       // wrong.
       lib::free_list() = header(s.c);
       header_of(s.c).link = header(s.a);
       header_of(s.a).link = 0;
     },
     "the free list does not ascend"},
    {"free list into a payload", [](Scene& s) { header_of(s.a).link = s.b; },
     "a free-list entry is not a heap block"},
    {"free list past the heap", [](Scene& s) { header_of(s.c).link = lib::heap_break(); },
     "a free-list entry lies outside the heap"},
    {"two free blocks touch",
     [](Scene& s) {
       // Giving b a list link in place of its own header address also removes its allocated mark,
       // so a, b and c are free neighbours that were never merged.
       header_of(s.a).link = header(s.b);
       header_of(s.b).link = header(s.c);
     },
     "two free blocks touch"},
    {"free block at the break",
     [](Scene& s) {
       header_of(s.a).link = header(s.d);  // c allocated again, d free: apart from a
       header_of(s.c).link = header(s.c);
       header_of(s.d).link = 0;
     },
     "a free block ends at heap_break"},
    {"block past the break", [](Scene& s) { header_of(s.d).size = 10; },
     "a block runs past heap_break"},
    {"odd size", [](Scene& s) { header_of(s.b).size = 7; }, "a block has an odd size"},
    {"odd break", [](Scene&) { lib::heap_break() += 1; }, "heap_break is odd"},
    {"break below the heap", [](Scene&) { lib::heap_break() = 2; },
     "heap_break lies below the start of the heap"},
    {"chain cut short", [](Scene& s) { mcb_of(s.y).signature = 'Z'; },
     "the last block does not end at the top of memory"},
    {"last signature overwritten",
     [](Scene& s) {
       // seg is a control block's own segment, while mcb_of expects the block above it, hence seg
       // + 1. The next control block is at seg + 1 + size, and the walk stops at the first
       // signature other than 'M', here the 'Z' of the last block.
       auto seg = static_cast<segment_t>(s.y - 1);
       while (mcb_of(static_cast<segment_t>(seg + 1)).signature == 'M')
         seg = static_cast<segment_t>(seg + 1 + mcb_of(static_cast<segment_t>(seg + 1)).size);
       mcb_of(static_cast<segment_t>(seg + 1)).signature = 0;
     },
     "a block's signature is neither 'M' nor 'Z'"},
    {"chain runs past the top", [](Scene& s) { mcb_of(s.y).size = 0xF000; },
     "an 'M' block reaches the top of memory"},
    {"arena_start off the chain", [](Scene&) { lib::arena_start() += 1; },
     "arena_start is not on the chain"},
    {"held block released",
     [](Scene& s) {
       // y stays in held after its release, while x is still owned, so the check must look past
       // the first held block.
       lib::far_free(s.y);
       s.held = {s.x, s.y};
     },
     "a held far block is not owned by the program"},
    {"held block not a block", [](Scene& s) { s.held = {static_cast<segment_t>(s.x + 1)}; },
     "a held far block is not on the arena"},
};

// A violation converts to false when nothing is wrong, so intact and damaged cases can share one
// string comparison.
std::string what(const lib::MemoryViolation& v) { return v ? v.what : "intact"; }

TEST(MemoryCheck, FindsTheFirstViolation) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string want = c.violation != nullptr ? c.violation : "intact";
    test_pc::TestPc pc;
    // Kept outside the run because the scene is gone when the body returns, while the second check
    // still needs the held segments.
    std::vector<segment_t> held;
    pc.run([&] {
      Scene s = build_scene();
      // Proves the scene intact first, so that a later finding comes from the damage. A failure
      // here leaves only the lambda, not the loop.
      ASSERT_FALSE(lib::first_memory_violation(lib::pc(), s.held));
      c.damage(s);
      held = s.held;
      EXPECT_EQ(what(lib::first_memory_violation(lib::pc(), held)), want);
    });
    // The machine keeps its memory after the run: the same answer.
    EXPECT_EQ(what(lib::first_memory_violation(*pc.machine, held)), want);
  }
}

TEST(MemoryCheck, HeldBlockBeforeTheArenaIsFound) {
  test_pc::TestPc pc;
  pc.run([] {
    EXPECT_FALSE(lib::first_memory_violation(lib::pc()));
    const segment_t some = 0x5000;
    // With no held blocks an unknown arena is fine. A single held segment makes it a violation,
    // and at names that segment.
    const lib::MemoryViolation v = lib::first_memory_violation(lib::pc(), {&some, 1});
    EXPECT_EQ(what(v), "a far block is held before the arena was found");
    EXPECT_EQ(v.at, some);
  });
}

}  // namespace
