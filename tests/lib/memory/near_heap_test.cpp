#include "lib/memory/near_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "lib/start/strings.h"
#include "tests/support/heap_check.h"
#include "tests/support/test_pc.h"

namespace {

using lib::near_ptr;

lib::BlockHeader& header_of(near_ptr p) {
  return lib::near_ref<lib::BlockHeader>(static_cast<near_ptr>(p - 4));
}
near_ptr header_address(near_ptr p) { return static_cast<near_ptr>(p - 4); }

std::uint8_t pattern_byte(std::uint16_t i) { return static_cast<std::uint8_t>(0x31 + 7 * i); }

void fill_pattern(near_ptr p, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i)
    lib::set_near_byte(static_cast<near_ptr>(p + i), pattern_byte(i));
}

// The index of the first byte that differs from the pattern, or count.
std::uint16_t pattern_length(near_ptr p, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i)
    if (lib::near_byte(static_cast<near_ptr>(p + i)) != pattern_byte(i)) return i;
  return count;
}

::testing::AssertionResult heap_intact() { return heap_check::near_heap_intact(lib::pc()); }

TEST(NearHeap, ZeroByteRequestsGetDistinctEmptyBlocksAtTheBreak) {
  test_pc::TestPc pc;
  EXPECT_EQ(pc.run([] {
    const near_ptr start = lib::heap_break();
    EXPECT_EQ(start, heap_check::heap_start(lib::pc()));
    const near_ptr a = lib::near_try_alloc(0);
    const near_ptr b = lib::near_try_alloc(0);
    EXPECT_EQ(a, start + 4);
    EXPECT_EQ(b, start + 8);
    EXPECT_EQ(header_of(b).size, 0);
    EXPECT_EQ(header_of(b).link, header_address(b));
    EXPECT_EQ(lib::heap_break(), start + 8);
    EXPECT_TRUE(heap_intact());
  }),
            0);
}

// A hole of 12 bytes: what each request takes and what is left on the free list.
TEST(NearHeap, HoleIsSplitOnlyWhenTheRestHoldsAHeader) {
  struct Case {
    std::uint16_t request, size, rest;  // rest: size of the free block left, or none
  };
  constexpr std::uint16_t none = 0xFFFF;
  for (const Case c : {Case{12, 12, none}, Case{10, 12, none}, Case{9, 12, none}, Case{8, 8, 0},
                       Case{6, 6, 2}, Case{0, 0, 8}}) {
    SCOPED_TRACE(c.request);
    test_pc::TestPc pc;
    EXPECT_EQ(pc.run([&] {
      const near_ptr hole = lib::near_try_alloc(12);
      lib::near_try_alloc(2);  // keeps the hole off the top
      lib::near_free(hole);
      const near_ptr p = lib::near_try_alloc(c.request);
      EXPECT_EQ(p, hole);
      EXPECT_EQ(header_of(p).size, c.size);
      EXPECT_EQ(lib::near_block_size(p), c.size);
      EXPECT_EQ(header_of(p).link, header_address(p));
      if (c.rest == none) {
        EXPECT_EQ(lib::free_list(), 0);
      } else {
        EXPECT_EQ(lib::free_list(), p + c.size);
        EXPECT_EQ(lib::near_word(static_cast<near_ptr>(p + c.size + 2)), c.rest);
      }
      EXPECT_TRUE(heap_intact());
    }),
              0);
  }
}

TEST(NearHeap, FirstFitTakesTheLowestHoleThatHolds) {
  test_pc::TestPc pc;
  EXPECT_EQ(pc.run([] {
    std::vector<near_ptr> holes;
    for (const std::uint16_t size : {4, 20, 8}) {
      holes.push_back(lib::near_try_alloc(size));
      lib::near_try_alloc(2);
    }
    for (const near_ptr h : holes) lib::near_free(h);
    EXPECT_EQ(lib::near_try_alloc(8), holes[1]);  // not the exact fit above it
    EXPECT_TRUE(heap_intact());
  }),
            0);
}

TEST(NearHeap, NearAllocClearsOnlyTheRequestedBytes) {
  test_pc::TestPc pc;
  pc.profile.memory_fill = 0xAA;
  EXPECT_EQ(pc.run([] {
    const near_ptr p = lib::near_alloc(7);
    EXPECT_EQ(header_of(p).size, 8);
    for (std::uint16_t i = 0; i < 7; ++i)
      EXPECT_EQ(lib::near_byte(static_cast<near_ptr>(p + i)), 0);
    EXPECT_EQ(lib::near_byte(static_cast<near_ptr>(p + 7)), 0xAA);
  }),
            0);
}

// Three neighbours of 10, 20 and 30 bytes, released in every order, with a block
// above them or at the top of the heap.
TEST(NearHeap, ReleasingThreeNeighboursInAnyOrderLeavesOneBlockOrNone) {
  for (const bool at_top : {false, true}) {
    std::array<int, 3> order{0, 1, 2};
    do {
      SCOPED_TRACE(std::string(at_top ? "at the top, order " : "below a block, order ") +
                   char('0' + order[0]) + char('0' + order[1]) + char('0' + order[2]));
      test_pc::TestPc pc;
      EXPECT_EQ(pc.run([&] {
        const near_ptr start = lib::heap_break();
        const std::array<near_ptr, 3> blocks{lib::near_try_alloc(10), lib::near_try_alloc(20),
                                             lib::near_try_alloc(30)};
        if (!at_top) lib::near_try_alloc(2);
        for (const int i : order) {
          lib::near_free(blocks[i]);
          EXPECT_TRUE(heap_intact());
        }
        if (at_top) {
          EXPECT_EQ(lib::heap_break(), start);
          EXPECT_EQ(lib::free_list(), 0);
        } else {
          EXPECT_EQ(heap_check::free_blocks(lib::pc()), std::vector<near_ptr>{start});
          EXPECT_EQ(header_of(blocks[0]).size, 10 + 20 + 30 + 8);
        }
      }),
                0);
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

// The merged block is cut off the heap; the free block below the guard, which was
// the one before it on the list, becomes the end of the list.
TEST(NearHeap, ReleasingTheTopBlockCutsTheFreeBlockBelowItToo) {
  test_pc::TestPc pc;
  EXPECT_EQ(pc.run([] {
    const near_ptr low = lib::near_try_alloc(6);
    lib::near_try_alloc(2);
    const near_ptr below = lib::near_try_alloc(10);
    const near_ptr top = lib::near_try_alloc(10);
    lib::near_free(low);
    lib::near_free(below);
    EXPECT_EQ(header_of(low).link, header_address(below));
    lib::near_free(top);
    EXPECT_EQ(lib::heap_break(), header_address(below));
    EXPECT_EQ(lib::free_list(), header_address(low));
    EXPECT_EQ(header_of(low).link, 0);
    EXPECT_EQ(header_of(low).size, 6);
    EXPECT_TRUE(heap_intact());
  }),
            0);
}

TEST(NearHeap, BadReleaseEndsTheProgramWithTheDeallocationMessage) {
  struct Case {
    const char* name;
    void (*release)(near_ptr& damaged);  // tells the header it damaged, if any
  };
  const Case cases[] = {
      {"twice, below a block",
       [](near_ptr&) {
         const near_ptr p = lib::near_try_alloc(10);
         lib::near_try_alloc(2);
         lib::near_free(p);
         lib::near_free(p);
       }},
      {"twice, at the top",
       [](near_ptr&) {
         const near_ptr p = lib::near_try_alloc(10);
         lib::near_free(p);
         lib::near_free(p);
       }},
      {"twice, after merging into the block below",
       [](near_ptr&) {
         const near_ptr low = lib::near_try_alloc(10);
         const near_ptr p = lib::near_try_alloc(10);
         lib::near_try_alloc(2);
         lib::near_free(low);
         lib::near_free(p);
         lib::near_free(p);
       }},
      {"a pointer into a payload",
       [](near_ptr&) {
         const near_ptr p = lib::near_try_alloc(10);
         lib::near_free(static_cast<near_ptr>(p + 2));
       }},
      // The free block's link was overwritten with its own address, so it looks
      // allocated; linking it in again would make the list a loop.
      {"a free block that carries the allocated mark",
       [](near_ptr& damaged) {
         const near_ptr p = lib::near_try_alloc(10);
         lib::near_try_alloc(2);
         lib::near_free(p);
         damaged = header_address(p);
         header_of(p).link = damaged;
         lib::near_free(p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_pc::TestPc pc;
    bool returned = false;
    near_ptr damaged = 0;
    EXPECT_EQ(pc.run([&] {
      c.release(damaged);
      returned = true;
    }),
              1);
    EXPECT_FALSE(returned);
    EXPECT_EQ(pc.console, "Internal memory deallocation error in free()\r\n");
    // The message keeps its '$' once the program has ended.
    const std::string message = "Internal memory deallocation error in free()";
    const auto end =
        static_cast<std::uint16_t>(lib::text(lib::Text::deallocation_error) + message.size());
    EXPECT_EQ(pc.machine->mem.read8(pc.machine->cpu.ds, end), '$');
    // With the damaged link put back (it ended the list) the heap must be whole:
    // the refused release changed nothing.
    if (damaged != 0) pc.machine->mem.write16(pc.machine->cpu.ds, damaged, 0);
    EXPECT_TRUE(heap_check::near_heap_intact(*pc.machine));
  }
}

// Past 64,764 bytes the rounding and the header would wrap round 16 bits (65,535
// rounds to 0; 65,533 plus its header to 2), so these must fail before them. The
// reallocation keeps its block: nothing is released for a request that cannot be met.
TEST(NearHeap, OversizedRequestsFailWithoutAnyChange) {
  for (const std::uint16_t count : {64765, 65000, 65532, 65533, 65534, 65535}) {
    SCOPED_TRACE(count);
    test_pc::TestPc pc;
    EXPECT_EQ(pc.run([&] {
      const near_ptr hole = lib::near_try_alloc(8);
      const near_ptr p = lib::near_try_alloc(10);
      lib::near_try_alloc(2);
      lib::near_free(hole);
      fill_pattern(p, 10);
      const near_ptr brk = lib::heap_break();
      EXPECT_EQ(lib::near_try_alloc(count), 0);
      EXPECT_EQ(lib::near_realloc(p, count), 0);
      EXPECT_EQ(lib::heap_break(), brk);
      EXPECT_EQ(heap_check::free_blocks(lib::pc()), std::vector<near_ptr>{header_address(hole)});
      EXPECT_EQ(header_of(hole).size, 8);
      EXPECT_EQ(header_of(p).link, header_address(p));
      EXPECT_EQ(header_of(p).size, 10);
      EXPECT_EQ(pattern_length(p, 10), 10);
      EXPECT_TRUE(heap_intact());
    }),
              0);
  }
}

TEST(NearHeap, BytesFreeIsTheRoomHeapGrowAcceptsAtThisStackDepth) {
  test_pc::TestPc pc;
  EXPECT_EQ(pc.run([] {
    const std::uint16_t free_bytes = lib::near_bytes_free();
    EXPECT_EQ(free_bytes, lib::stack_pointer() - lib::heap_break() - 512);
    lib::StackSpace deeper(1000);
    const std::uint16_t room = lib::near_bytes_free();
    EXPECT_EQ(room, free_bytes - 1000);

    EXPECT_EQ(lib::heap_grow(65535), 0);  // would round to 0
    EXPECT_EQ(lib::near_try_alloc(static_cast<std::uint16_t>(room - 2)), 0);
    const near_ptr p = lib::near_try_alloc(static_cast<std::uint16_t>(room - 4));
    ASSERT_NE(p, 0);
    EXPECT_EQ(lib::heap_break(), lib::stack_pointer() - 512);
    EXPECT_EQ(lib::near_bytes_free(), 0);
    EXPECT_EQ(lib::near_try_alloc(0), 0);
    {
      // A stack that comes within the reserve leaves nothing, not a wrapped figure.
      lib::StackSpace closer(100);
      EXPECT_EQ(lib::near_bytes_free(), 0);
      EXPECT_EQ(lib::heap_grow(0), 0);
    }
    lib::near_free(p);
    EXPECT_EQ(lib::near_bytes_free(), room);
    EXPECT_TRUE(heap_intact());
  }),
            0);
}

TEST(NearHeap, NearAllocOverflowPrintsTheRequestAndTheBytesFree) {
  struct Case {
    const char* name;
    bool fill_heap;
    std::uint16_t count;
  };
  for (const Case c : {Case{"oversized", false, 65535}, Case{"full heap", true, 10},
                       Case{"just too much", false, 0}}) {
    SCOPED_TRACE(c.name);
    test_pc::TestPc pc;
    std::uint16_t count = c.count;
    std::uint16_t expected_free = 0;
    bool returned = false;
    EXPECT_EQ(pc.run([&] {
      if (c.fill_heap) lib::near_try_alloc(static_cast<std::uint16_t>(lib::near_bytes_free() - 4));
      expected_free = static_cast<std::uint16_t>(lib::stack_pointer() - lib::heap_break() - 512);
      if (count == 0)
        count = static_cast<std::uint16_t>(expected_free - 3);  // rounds past the room
      lib::near_alloc(count);
      returned = true;
    }),
              1);
    EXPECT_FALSE(returned);
    EXPECT_EQ(pc.console, "Internal Memory allocation overflow, " + std::to_string(count) +
                              " bytes requested,  " + std::to_string(expected_free) +
                              " bytes free\r\n\r\n");
    EXPECT_TRUE(heap_check::near_heap_intact(*pc.machine));
  }
}

// Blocks are allocated in order (index 0 lowest), some are released, then one is
// re-placed. lands_on names the block whose pointer comes back, or fresh space at
// the break.
TEST(NearHeap, ReallocPlacesTheBlockAtTheFirstFit) {
  constexpr int fresh = -1;
  struct Case {
    const char* name;
    std::vector<std::uint16_t> sizes;
    std::vector<int> released;
    int block;
    std::uint16_t count;
    int lands_on;
    std::uint16_t size;
  };
  const Case cases[] = {
      {"shrink stays without a lower hole", {20, 2}, {}, 0, 10, 0, 10},
      {"grow into free space right above", {10, 20, 2}, {1}, 0, 30, 0, 30},
      {"grow at the top of the heap", {2, 10}, {}, 1, 100, 1, 100},
      {"grow without room goes to fresh space", {10, 2}, {}, 0, 100, fresh, 100},
      {"a lower hole wins for a shrink", {16, 2, 20, 2}, {0}, 2, 8, 0, 8},
      {"a lower hole wins for a grow", {16, 2, 10, 2}, {0}, 2, 14, 0, 16},
      // The contents move down over their own old place; the new free header
      // after the block lands where they were.
      {"merged into the free block below", {2, 10, 2}, {0}, 1, 12, 0, 12},
      {"count 0 moves down into a hole", {10, 2, 10, 2}, {0}, 2, 0, 0, 10},
      {"count 0 keeps a rounded size", {5, 2}, {}, 0, 0, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_pc::TestPc pc;
    EXPECT_EQ(pc.run([&] {
      std::vector<near_ptr> blocks;
      for (const std::uint16_t size : c.sizes) blocks.push_back(lib::near_try_alloc(size));
      for (const int i : c.released) lib::near_free(blocks[i]);
      const near_ptr p = blocks[c.block];
      const std::uint16_t old_size = header_of(p).size;
      fill_pattern(p, old_size);
      const near_ptr expected = c.lands_on == fresh ? lib::heap_break() + 4 : blocks[c.lands_on];

      const near_ptr q = lib::near_realloc(p, c.count);
      EXPECT_EQ(q, expected);
      ASSERT_NE(q, 0);
      EXPECT_EQ(header_of(q).size, c.size);
      EXPECT_EQ(header_of(q).link, header_address(q));
      const auto kept = std::min(old_size, c.size);
      EXPECT_EQ(pattern_length(q, kept), kept);
      EXPECT_TRUE(heap_intact());
    }),
              0);
  }
}

TEST(NearHeap, ReallocThatCannotPlaceTheBlockReleasesIt) {
  test_pc::TestPc pc;
  EXPECT_EQ(pc.run([] {
    const near_ptr p = lib::near_try_alloc(10);
    lib::near_try_alloc(2);
    EXPECT_EQ(lib::near_realloc(p, static_cast<std::uint16_t>(lib::near_bytes_free())), 0);
    EXPECT_EQ(heap_check::free_blocks(lib::pc()), std::vector<near_ptr>{header_address(p)});
    EXPECT_TRUE(heap_intact());
  }),
            0);
}

// Both forms: a host variable and a word in the data segment. 0 and 0xFFFF hold
// nothing; a live block is released. The variable is 0 afterwards in every case.
TEST(NearHeap, ReleaseFreesOnlyALiveBlockAndClearsTheVariable) {
  for (const bool live : {false, true}) {
    for (const std::uint16_t empty : {0, 0xFFFF}) {
      SCOPED_TRACE(std::to_string(live) + " " + std::to_string(empty));
      test_pc::TestPc pc;
      EXPECT_EQ(pc.run([&] {
        const near_ptr cell = lib::near_try_alloc(2);
        const near_ptr a = lib::near_try_alloc(10);
        const near_ptr b = lib::near_try_alloc(10);
        lib::near_try_alloc(2);
        near_ptr host = live ? a : empty;
        lib::Le16& field = lib::near_ref<lib::Le16>(cell);
        field = live ? b : empty;
        lib::near_release(host);
        lib::near_release(field);
        EXPECT_EQ(host, 0);
        EXPECT_EQ(field, 0);
        EXPECT_EQ(heap_check::free_blocks(lib::pc()),
                  live ? std::vector<near_ptr>{header_address(a)} : std::vector<near_ptr>{});
        EXPECT_TRUE(heap_intact());
      }),
                0);
    }
  }
}

}  // namespace
