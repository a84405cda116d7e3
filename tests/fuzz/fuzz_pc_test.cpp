// The fuzz targets' checks must catch each kind of stray write they claim to, and must
// not fire on what a program may do with memory it was given.
#include "fuzz/support/fuzz_pc.h"

#include <gtest/gtest.h>

#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"

namespace {

using lib::near_ptr;

// Runs the body as the program's main function. It returns 0 after the body, so another exit code
// means the body ended the run early.
int run(const std::function<void()>& body) {
  return fuzz_pc::run_checked(lib::ProgramData{}, {}, [&](std::uint16_t, near_ptr) {
    body();
    return 0;
  });
}

// Writes one byte without going through an allocator. The linear address splits into a paragraph
// and an offset of 0 to 15: 0xC05C becomes 0C05:000C.
void poke(std::uint32_t linear) {
  lib::pc().mem.write8(static_cast<lib::segment_t>(linear >> 4),
                       static_cast<std::uint16_t>(linear & 15), 0x11);
}

TEST(FuzzPc, FarBlocksWrittenWholeReallocatedAndFreedPass) {
  EXPECT_EQ(run([] {
              // Sizes are in 16-byte paragraphs: 100 make the 1600 bytes filled below.
              lib::segment_t a = lib::far_alloc(100);
              lib::segment_t b = lib::far_alloc(4096);
              std::fill_n(lib::far_bytes(a, 0, 1600), 1600, 1);
              std::fill_n(lib::far_bytes(b, 0, 0xFFFF), 0xFFFF, 2);
              b = lib::far_realloc(b, 5000);
              lib::far_release(a);
              lib::far_release(b);
              const near_ptr p = lib::near_alloc(3000);
              std::fill_n(lib::near_bytes(p, 3000), 3000, 3);
              lib::near_free(p);
            }),
            0);
}

TEST(FuzzPc, AFatalExitStillPassesTheChecks) {
  // 0xF000 paragraphs are 983,040 bytes, more than fits below the top of memory, so the allocation
  // ends the run with 1 before the body returns.
  EXPECT_EQ(run([] { lib::far_alloc(0xF000); }), 1);
}

TEST(FuzzPcDeathTest, WriteBelowTheProgram) {
  EXPECT_DEATH(run([] { poke(0x600); }), "below the program at linear 00600");
}

TEST(FuzzPcDeathTest, WriteInThePsp) {
  EXPECT_DEATH(run([] { poke(0xC000 + 0x5C); }), "in the PSP or the code");
}

TEST(FuzzPcDeathTest, WriteAboveTheTopOfMemory) {
  EXPECT_DEATH(run([] { poke(0xB8000); }), "above the top of memory at linear B8000");
}

TEST(FuzzPcDeathTest, WritePastTheEndOfAFreedFarBlock) {
  EXPECT_DEATH(
      run([] {
        lib::segment_t a = lib::far_alloc(200);
        // Paragraph a + 200 is the next block's header, so this write leaves the headers intact.
        poke((std::uint32_t{a} + 200 + 3) * 16);  // beyond the block and its successor's header
        lib::far_release(a);
      }),
      "in far memory no block reached");
}

TEST(FuzzPcDeathTest, OverwrittenControlBlockAfterAHeldBlock) {
  EXPECT_DEATH(run([] {
                 const lib::segment_t a = lib::far_alloc(200);
                 // Hits the first byte of the control block that follows a's 200 paragraphs.
                 poke((std::uint32_t{a} + 200) * 16);
                 const lib::segment_t held[] = {a};
                 // The label is matched in the death message, which shows that this call failed
                 // and not the check after the run.
                 fuzz_pc::check_now("in the test", held);
               }),
               "in the test");
}

TEST(FuzzPcDeathTest, BrokenNearHeapHeader) {
  EXPECT_DEATH(run([] {
                 const near_ptr p = lib::near_alloc(16);
                 lib::near_alloc(16);
                 // Nothing in the body checks the heap afterwards, so the damage is found when the
                 // run ends.
                 lib::set_near_word(static_cast<near_ptr>(p - 2), 0x7777);  // its size
               }),
               "fuzz check failed after the run");
}

TEST(FuzzPcDeathTest, HeldBlockTheProgramDoesNotOwn) {
  EXPECT_DEATH(run([] {
                 // The body allocates nothing and writes nothing; the claim to hold this segment
                 // is what must fail.
                 const lib::segment_t held[] = {0x9000};
                 fuzz_pc::check_now("in the test", held);
               }),
               "in the test");
}

}  // namespace
