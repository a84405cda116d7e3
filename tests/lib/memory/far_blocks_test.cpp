/*
 * Checks the far-memory allocator on a simulated PC by comparing the chain of DOS memory control
 * blocks with expected layouts. A control block takes the paragraph just below its block's
 * segment, and sizes count paragraphs of 16 bytes, so the next block's segment lies size + 1
 * higher. The first allocation finds the arena and far_free runs a merge pass over it, so many
 * tests begin with one_free_arena to get a single free block. Small guard blocks then keep holes
 * from merging with the rest. A run gives 0, or 1 where an overflow ends the program.
 */
#include "lib/memory/far_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/files/dos_services.h"
#include "lib/memory/near_heap.h"
#include "lib/start/startup.h"
#include "tests/support/heap_check.h"
#include "tests/support/test_pc.h"

namespace {

using heap_check::Mcb;
using lib::segment_t;

lib::MemoryControlBlock& mcb_of(segment_t s) {
  return lib::far_ref<lib::MemoryControlBlock>(static_cast<segment_t>(s - 1), 0);
}

std::vector<Mcb> arena_now() { return heap_check::arena(lib::pc()); }
std::uint16_t psp() { return lib::psp_segment(); }
segment_t top() { return lib::pc().profile().top_segment; }

// After one release the merge pass has made the arena one free block up to the top.
std::uint16_t one_free_arena() {
  // The allocation also finds the arena. Without this step the remains of the 100-paragraph probe
  // would be the first free hole and would catch the small blocks that a test wants elsewhere.
  lib::far_free(lib::far_alloc(1));
  return lib::far_largest_free();
}

// Takes the first free block's space but `left` paragraphs, which stay free above.
void leave_free(std::uint16_t left) {
  // The remainder needs one paragraph for its own control block, hence the extra 1: with 1000 free
  // and 99 to leave, 900 are taken, 1 holds the control block and 99 stay free. This relies on the
  // largest free block being the first one that fits.
  lib::far_alloc(static_cast<std::uint16_t>(lib::far_largest_free() - left - 1));
}

// DOS release, which only marks the block free.
void dos_release(segment_t s) {
  lib::Regs r = lib::dos_regs(platform::DosFunction::release);
  r.es = s;
  lib::int21(r);
}

// The two shifts bring in higher bits, so the pattern does not repeat every 256 bytes or every 64
// KB: byte 0 is 0x5A and byte 65536 is 0x52. A copy that wraps at a segment's end would therefore
// show.
std::uint8_t far_pattern(std::uint32_t i) {
  return static_cast<std::uint8_t>(i ^ (i >> 7) ^ (i >> 13) ^ 0x5A);
}

void fill_far(segment_t s, std::uint16_t paras) {
  std::vector<std::uint8_t> bytes(paras * 16u);
  for (std::uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = far_pattern(i);
  lib::pc().mem.copy_in(platform::linear(s, 0), bytes.data(), bytes.size());
}

// How many leading bytes of the block still hold the pattern.
std::uint32_t far_pattern_length(segment_t s, std::uint16_t paras) {
  std::vector<std::uint8_t> bytes(paras * 16u);
  lib::pc().mem.copy_out(platform::linear(s, 0), bytes.data(), bytes.size());
  for (std::uint32_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != far_pattern(i)) return i;
  return static_cast<std::uint32_t>(bytes.size());
}

::testing::AssertionResult chain_intact() { return heap_check::memory_intact(lib::pc()); }

// DOS's 49h only marks the 100-paragraph probe free, so it and the rest of memory
// stay two free blocks until a release runs the merge pass.
TEST(FarBlocks, FirstAllocationFindsTheArenaJustAboveTheProgram) {
  test_pc::TestPc pc;
  EXPECT_EQ(pc.run([] {
    const segment_t program = lib::pc().first_mcb();
    const auto end = static_cast<segment_t>(program + 1 +
                                            lib::far_ref<lib::MemoryControlBlock>(program, 0).size);
    EXPECT_EQ(lib::arena_start(), 0);
    EXPECT_EQ(lib::far_largest_free(), 0);

    const segment_t s = lib::far_try_alloc(50);
    EXPECT_EQ(lib::arena_start(), end);
    EXPECT_EQ(s, end + 1);
    EXPECT_TRUE(lib::pc().cpu.interrupts);
    // The 100-paragraph probe lay at end + 1, so the next control block is at end + 101 and the
    // rest begins at end + 102. Taking 50 from the probe costs one more paragraph for a control
    // block, leaving 100 - 50 - 1 = 49.
    const auto rest = static_cast<std::uint16_t>(top() - end - 102);
    EXPECT_EQ(arena_now(), (std::vector<Mcb>{{end, 'M', psp(), 50},
                                             {static_cast<segment_t>(end + 51), 'M', 0, 49},
                                             {static_cast<segment_t>(end + 101), 'Z', 0, rest}}));

    EXPECT_EQ(lib::far_try_alloc(60), end + 102);  // passes over the 49 left of the probe
    const std::vector<Mcb> before = arena_now();
    EXPECT_EQ(lib::far_try_alloc(0xFFFF), 0);
    EXPECT_TRUE(lib::pc().cpu.interrupts);
    EXPECT_EQ(arena_now(), before);

    // The merge pass joins 50 and 49 and the control block between them into 100. The 60 taken
    // from the last block cost 61 with their control block, which puts the next one at end + 162.
    lib::far_free(s);
    EXPECT_EQ(arena_now(), (std::vector<Mcb>{{end, 'M', 0, 100},
                                             {static_cast<segment_t>(end + 101), 'M', psp(), 60},
                                             {static_cast<segment_t>(end + 162), 'Z', 0,
                                              static_cast<std::uint16_t>(rest - 61)}}));
    EXPECT_TRUE(chain_intact());
  }),
            0);
}

TEST(FarBlocks, NeighbouringFreeBlocksServeOnlyAfterAMergePass) {
  test_pc::TestPc pc;
  EXPECT_EQ(pc.run([] {
    one_free_arena();
    const segment_t a = lib::far_alloc(60);
    const segment_t b = lib::far_alloc(50);
    const segment_t guard = lib::far_alloc(1);
    dos_release(a);
    dos_release(b);
    // Together the two released blocks span 60 + 1 + 50 = 111 paragraphs, but neither alone holds
    // 100, so the search goes past them. The guard is 1 paragraph and the next control block 1
    // more, which gives guard + 2.
    const segment_t c = lib::far_try_alloc(100);
    EXPECT_EQ(c, guard + 2);
    lib::far_free(c);
    EXPECT_EQ(lib::far_try_alloc(100), a);
    EXPECT_TRUE(chain_intact());
  }),
            0);
}

TEST(FarBlocks, ExactFitIsTakenWholeAndALargerBlockIsSplit) {
  struct Case {
    std::uint16_t hole, request;
  };
  // A hole of 31 for 30 leaves a remainder of 31 - 30 - 1 = 0 paragraphs, a control block with
  // nothing behind it, and that counts as a split. A hole of 32 leaves 1; equal sizes leave no
  // remainder at all.
  for (const Case c : {Case{30, 30}, Case{31, 30}, Case{32, 30}, Case{1, 0}, Case{0, 0}}) {
    SCOPED_TRACE(std::to_string(c.hole) + " " + std::to_string(c.request));
    test_pc::TestPc pc;
    EXPECT_EQ(pc.run([&] {
      one_free_arena();
      const segment_t hole = lib::far_alloc(c.hole);
      const segment_t guard = lib::far_alloc(1);
      lib::far_free(hole);
      const segment_t s = lib::far_try_alloc(c.request);
      EXPECT_EQ(s, hole);
      std::vector<Mcb> expected{{static_cast<segment_t>(s - 1), 'M', psp(), c.request}};
      if (c.hole > c.request)
        expected.push_back({static_cast<segment_t>(s + c.request), 'M', 0,
                            static_cast<std::uint16_t>(c.hole - c.request - 1)});
      expected.push_back({static_cast<segment_t>(guard - 1), 'M', psp(), 1});
      std::vector<Mcb> got = arena_now();
      got.resize(std::min(got.size(), expected.size()));
      EXPECT_EQ(got, expected);
      EXPECT_TRUE(chain_intact());
    }),
              0);
  }
}

// The block's segment is the paragraph of the next control block, so a caller must
// never write it; releasing it must still work.
TEST(FarBlocks, ZeroParagraphBlockSitsOnTheNextControlBlock) {
  test_pc::TestPc pc;
  EXPECT_EQ(pc.run([] {
    one_free_arena();
    const segment_t s = lib::far_try_alloc(0);
    ASSERT_NE(s, 0);
    const std::vector<Mcb> chain = arena_now();
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], (Mcb{static_cast<segment_t>(s - 1), 'M', psp(), 0}));
    EXPECT_EQ(chain[1].seg, s);
    EXPECT_EQ(chain[1].signature, 'Z');
    EXPECT_EQ(chain[1].owner, 0);
    lib::far_free(s);
    EXPECT_EQ(arena_now().size(), 1u);
    EXPECT_TRUE(chain_intact());
  }),
            0);
}

TEST(FarBlocks, ReleaseBetweenTwoFreeBlocksLeavesOneBlock) {
  test_pc::TestPc pc;
  EXPECT_EQ(pc.run([] {
    one_free_arena();
    const segment_t a = lib::far_alloc(10);
    const segment_t b = lib::far_alloc(20);
    const segment_t c = lib::far_alloc(30);
    const segment_t guard = lib::far_alloc(5);
    lib::far_free(a);
    lib::far_free(c);
    // Released last, so that b finds a free block on both sides. The two control blocks in between
    // become usable space, which is the + 2 in the expected size of 62.
    lib::far_free(b);
    const std::vector<Mcb> chain = arena_now();
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[0], (Mcb{static_cast<segment_t>(a - 1), 'M', 0, 10 + 20 + 30 + 2}));
    EXPECT_EQ(chain[1].seg, guard - 1);
    EXPECT_TRUE(chain_intact());
  }),
            0);
}

TEST(FarBlocks, OverflowPrintsWholeKilobytesAndEndsTheProgram) {
  struct Case {
    const char* name;
    segment_t top;  // 0: the default 640 KB
    void (*body)();
    std::string console;
  };
  // Kilobytes are paragraphs divided by 64 and cut: 100 gives 1, 40000 gives 625 and 33280 gives
  // 520. The byte form first rounds 65535 up to 4096 paragraphs, so it prints 64. Both 33280 and
  // 40000 lie above 32767, where signed 16-bit arithmetic would go wrong.
  const Case cases[] = {
      {"DOS has no block at the first allocation", 1,
       [] {
         EXPECT_EQ(lib::far_try_alloc(1), 0);
         EXPECT_EQ(lib::arena_start(), 0);
         EXPECT_TRUE(lib::pc().cpu.interrupts);
         lib::far_alloc(100);
       },
       "External Memory allocation overflow, 1k requested,  0k free\r\n\r\n"},
      {"kilobytes round down", 0,
       [] {
         one_free_arena();
         leave_free(99);
         lib::far_alloc(100);
       },
       "External Memory allocation overflow, 1k requested,  1k free\r\n\r\n"},
      {"520 kilobytes free", 0xB000,
       [] {
         one_free_arena();
         leave_free(33280);
         lib::far_alloc(40000);
       },
       "External Memory allocation overflow, 625k requested,  520k free\r\n\r\n"},
      {"from bytes", 0,
       [] {
         one_free_arena();
         leave_free(100);
         lib::far_alloc_bytes(65535);
       },
       "External Memory allocation overflow, 64k requested,  1k free\r\n\r\n"},
      {"reallocation", 0xB000,
       [] {
         one_free_arena();
         const segment_t b = lib::far_alloc(10);
         leave_free(33280);
         lib::far_realloc(b, 40000);
       },
       "External Memory reallocation overflow, 625k requested,  520k free\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_pc::TestPc pc;
    if (c.top == 1) {
      // Just enough for start-up, which leaves its 96 paragraphs: less than the probe.
      const auto ds = static_cast<segment_t>(pc.profile.psp_segment + 0x10 + pc.data.code_paras);
      pc.profile.top_segment = static_cast<segment_t>(ds + 0x100 + 512 + 96);
    } else if (c.top != 0) {
      pc.profile.top_segment = c.top;
    }
    bool returned = false;
    EXPECT_EQ(pc.run([&] {
      c.body();
      returned = true;
    }),
              1);
    EXPECT_FALSE(returned);
    EXPECT_EQ(pc.console, c.console);
    EXPECT_TRUE(heap_check::memory_intact(*pc.machine));
  }
}

// Layout from the bottom of the arena: a hole, maybe a guard, the block, maybe a
// guard, then the free rest.
TEST(FarBlocks, ReallocPlacesTheBlockAtTheFirstFitFromTheBottom) {
  enum class Lands { in_hole, in_place, above };
  struct Case {
    const char* name;
    std::uint16_t hole, size, count;
    bool guard_below, guard_above;
    Lands lands;
  };
  // With count 0 the size stays as it is. In the overlapping case the hole of 3 counts together
  // with the block's own space: 3 paragraphs and a control block put s at hole + 4, so 5000
  // paragraphs slide down by 4.
  const Case cases[] = {
      {"count 0 moves down into a hole that holds it", 20, 10, 0, true, true, Lands::in_hole},
      {"count 0 stays when the hole is too small", 5, 10, 0, true, true, Lands::in_place},
      {"a shrink moves down too", 5, 10, 4, true, true, Lands::in_hole},
      {"a grow with free space above stays", 20, 10, 30, true, false, Lands::in_place},
      {"a grow with no room goes above", 20, 10, 30, true, true, Lands::above},
      {"exactly 64 KB moves down", 4096, 4096, 0, true, true, Lands::in_hole},
      // Source and destination overlap; the new control block behind the moved
      // block falls inside the old contents, so it must come after the copy.
      {"more than 64 KB moves down over its old place", 3, 5000, 0, false, true, Lands::in_hole},
      {"more than 64 KB grows above", 100, 5000, 9000, true, true, Lands::above},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_pc::TestPc pc;
    EXPECT_EQ(pc.run([&] {
      one_free_arena();
      const segment_t hole = lib::far_alloc(c.hole);
      if (c.guard_below) lib::far_alloc(1);
      const segment_t s = lib::far_alloc(c.size);
      // Guards of different sizes: a copy that runs one paragraph long cannot
      // rewrite one guard's control block with an equal one.
      const segment_t guard = c.guard_above ? lib::far_alloc(2) : 0;
      fill_far(s, c.size);
      lib::far_free(hole);

      const segment_t q = lib::far_realloc(s, c.count);
      // The upper guard is 2 paragraphs long and a control block follows it, so the first segment
      // beyond it is guard + 3. A guard of 0 occurs only in the case that stays in place, where
      // that sum is not used.
      const segment_t expected = c.lands == Lands::in_hole    ? hole
                                 : c.lands == Lands::in_place ? s
                                                              : static_cast<segment_t>(guard + 3);
      EXPECT_EQ(q, expected);
      const std::uint16_t n = c.count == 0 ? c.size : c.count;
      EXPECT_EQ(mcb_of(q).owner, psp());
      EXPECT_EQ(mcb_of(q).size, n);
      // Contents have to survive only up to the smaller of the two sizes: a shrink from 10 to 4
      // keeps 64 bytes, a growth from 10 to 30 keeps 160.
      const std::uint16_t kept = std::min(c.size, n);
      EXPECT_EQ(far_pattern_length(q, kept), kept * 16u);
      EXPECT_TRUE(chain_intact());
    }),
              0);
  }
}

TEST(FarBlocks, ByteCountsRoundUpToWholeParagraphs) {
  struct Case {
    std::uint32_t bytes;
    std::uint16_t paras;
  };
  // The result is cut to 16 bits: 1048576 bytes are 65536 paragraphs, which gives 0, while 1048560
  // still gives 65535. A result of 0 thus does not prove that the byte count was 0.
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{16, 1}, Case{17, 2}, Case{64000, 4000},
                       Case{1048560, 65535}, Case{1048576, 0}, Case{0xFFFFFFF0u, 0xFFFF}})
    EXPECT_EQ(lib::paras_for_bytes(c.bytes), c.paras) << c.bytes;

  test_pc::TestPc pc;
  EXPECT_EQ(pc.run([] {
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{17, 2}, Case{65520, 4095}, Case{65521, 4096},
                         Case{65535, 4096}}) {
      const segment_t s = lib::far_try_alloc_bytes(static_cast<std::uint16_t>(c.bytes));
      ASSERT_NE(s, 0);
      EXPECT_EQ(mcb_of(s).size, c.paras) << c.bytes;
    }
    EXPECT_EQ(mcb_of(lib::far_alloc_bytes(65535)).size, 4096);
    EXPECT_TRUE(chain_intact());
  }),
            0);
}

TEST(FarBlocks, NothingHappensToSegmentZeroOrBeforeTheArenaIsFound) {
  test_pc::TestPc pc;
  EXPECT_EQ(pc.run([] {
    // The chain is walked from DOS's first control block, since the arena has no known start yet.
    // Neither call below may look for the arena: arena_start must still be 0 afterwards.
    const std::vector<Mcb> chain = heap_check::mcb_chain(lib::pc(), lib::pc().first_mcb());
    EXPECT_EQ(lib::far_realloc(0, 10), 0);
    lib::far_free(0x5000);
    EXPECT_EQ(lib::arena_start(), 0);
    EXPECT_EQ(heap_check::mcb_chain(lib::pc(), lib::pc().first_mcb()), chain);

    lib::far_alloc(10);
    const std::vector<Mcb> arena = arena_now();
    EXPECT_EQ(lib::far_realloc(0, 10), 0);
    EXPECT_EQ(arena_now(), arena);
  }),
            0);
}

// Right after the first allocation the probe's rest and the rest of memory are two
// free neighbours that no merge pass has joined yet, so a merge would show as well
// as any write below the segment.
TEST(FarBlocks, FreeingASegmentNeverHandedOutChangesNothing) {
  struct Case {
    const char* name;
    segment_t (*pick)(segment_t owned);
  };
  const Case cases[] = {
      {"segment 0", [](segment_t) -> segment_t { return 0; }},
      {"the program's own block", [](segment_t) -> segment_t { return psp(); }},
      {"inside an owned block",
       [](segment_t s) -> segment_t { return static_cast<segment_t>(s + 5); }},
      {"a free block", [](segment_t s) -> segment_t { return static_cast<segment_t>(s + 51); }},
      {"above the top of memory",
       [](segment_t) -> segment_t { return static_cast<segment_t>(top() + 0x100); }},
      {"a stale segment whose space was handed out again",
       [](segment_t) -> segment_t {
         const segment_t a = lib::far_alloc(200);
         const segment_t b = lib::far_alloc(200);
         lib::far_alloc(1);
         lib::far_free(a);
         lib::far_free(b);  // merged into the block below: b - 1 is no control block now
         // Releasing a also joins the 49 left of the probe, so the free block is 49 + 1 + 200 + 1
         // + 200 = 451 and holds the 401. The pattern then covers the paragraph b - 1, where the
         // stale control block was.
         const segment_t c = lib::far_alloc(401);
         fill_far(c, 401);
         return b;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_pc::TestPc pc;
    EXPECT_EQ(pc.run([&] {
      const segment_t owned = lib::far_alloc(50);
      fill_far(owned, 50);
      // The pick may allocate and release blocks itself, so the snapshot of the arena has to come
      // after it; otherwise its own changes would be blamed on the release under test.
      const segment_t bogus = c.pick(owned);
      const std::vector<Mcb> before = arena_now();
      // The 16 bytes below the segment are where a control block would be changed. For segment 0
      // the subtraction wraps to 0xFFFF, the last paragraph of the first megabyte.
      std::vector<std::uint8_t> below(16), after(16);
      lib::pc().mem.copy_out(platform::linear(static_cast<segment_t>(bogus - 1), 0), below.data(),
                             16);

      lib::far_free(bogus);
      EXPECT_EQ(arena_now(), before);
      lib::pc().mem.copy_out(platform::linear(static_cast<segment_t>(bogus - 1), 0), after.data(),
                             16);
      EXPECT_EQ(after, below);
      EXPECT_EQ(far_pattern_length(owned, 50), 50 * 16u);
      EXPECT_TRUE(chain_intact());
    }),
              0);
  }
}

// Both forms: a host variable and a word in the data segment. 0 and 0xFFFF hold
// nothing; a live block is released. The variable is 0 afterwards in every case.
TEST(FarBlocks, ReleaseFreesOnlyALiveBlockAndClearsTheVariable) {
  for (const bool live : {false, true}) {
    for (const std::uint16_t empty : {0, 0xFFFF}) {
      SCOPED_TRACE(std::to_string(live) + " " + std::to_string(empty));
      test_pc::TestPc pc;
      EXPECT_EQ(pc.run([&] {
        one_free_arena();
        const segment_t a = lib::far_alloc(10);
        const segment_t b = lib::far_alloc(10);
        // Without this guard the released blocks would merge with the free rest, and the expected
        // 10 + 1 + 10 = 21 would not hold.
        lib::far_alloc(1);
        const std::vector<Mcb> before = arena_now();
        segment_t host = live ? a : empty;
        lib::Le16& field = lib::near_ref<lib::Le16>(lib::near_alloc(2));
        field = live ? b : empty;
        lib::far_release(host);
        lib::far_release(field);
        EXPECT_EQ(host, 0);
        EXPECT_EQ(field, 0);
        if (live)
          EXPECT_EQ(arena_now().front(), (Mcb{static_cast<segment_t>(a - 1), 'M', 0, 21}));
        else
          EXPECT_EQ(arena_now(), before);
        EXPECT_TRUE(chain_intact());
      }),
                0);
    }
  }
}

}  // namespace
