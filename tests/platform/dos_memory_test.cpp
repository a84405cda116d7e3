// DOS functions 48h, 49h and 4Ah on the memory control block chain, called as the
// program calls them. The blocks under test are taken from the free memory above
// the program's own block, whose first control block is `arena`.
#include <gtest/gtest.h>

#include <vector>

#include "lib/files/dos_services.h"
#include "platform/dos_records.h"
#include "tests/support/test_pc.h"

namespace {

using lib::Regs;
using platform::segment_t;

struct Block {
  char signature;
  std::uint16_t owner;
  std::uint16_t size;
  bool operator==(const Block&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Block& b) {
  return os << "{'" << b.signature << "', " << std::hex << b.owner << ", " << b.size << std::dec
            << "}";
}

Block block_at(segment_t mcb) {
  const auto& b = lib::far_ref<platform::MemoryControlBlock>(mcb, 0);
  return {static_cast<char>(b.signature), b.owner, b.size};
}

// The chain from mcb to its end ('Z' or anything that is not 'M').
std::vector<Block> chain_from(segment_t mcb) {
  std::vector<Block> out;
  for (;;) {
    const Block b = block_at(mcb);
    out.push_back(b);
    if (b.signature != 'M') return out;
    mcb = static_cast<segment_t>(mcb + 1 + b.size);
  }
}

// The control block right after the program's own block.
segment_t arena() {
  const segment_t first = lib::pc().first_mcb();
  return static_cast<segment_t>(first + 1 + block_at(first).size);
}

// Size of the one free block that would span everything from the arena to the top.
std::uint16_t arena_paras() {
  return static_cast<std::uint16_t>(lib::pc().profile().top_segment - arena() - 1);
}

std::uint16_t psp() { return lib::pc().profile().psp_segment; }

Regs allocate(std::uint16_t paras) {
  Regs r = platform::dos_call(platform::DosFunction::allocate);
  r.bx = paras;
  lib::int21(r);
  return r;
}

Regs release(segment_t seg) {
  Regs r = platform::dos_call(platform::DosFunction::release);
  r.es = seg;
  lib::int21(r);
  return r;
}

Regs resize(segment_t seg, std::uint16_t paras) {
  Regs r = platform::dos_call(platform::DosFunction::resize);
  r.es = seg;
  r.bx = paras;
  lib::int21(r);
  return r;
}

// Allocates and checks that DOS granted the block.
segment_t take(std::uint16_t paras) {
  const Regs r = allocate(paras);
  EXPECT_FALSE(r.carry) << "allocating " << paras << " paragraphs";
  return r.ax;
}

TEST(DosMemory, AllocationTakesTheFirstFitAndSplitsIt) {
  test_pc::TestPc pc;
  pc.run([] {
    const segment_t a = take(0x100);
    const segment_t b = take(0x200);
    const segment_t c = take(0x100);
    take(0x10);  // keeps c apart from the large block at the end
    const std::uint16_t rest = static_cast<std::uint16_t>(arena_paras() - 0x414);
    EXPECT_EQ(a, arena() + 1);
    EXPECT_EQ(b, a + 0x101);
    EXPECT_EQ(c, b + 0x201);
    EXPECT_EQ(chain_from(arena()), (std::vector<Block>{{'M', psp(), 0x100},
                                                       {'M', psp(), 0x200},
                                                       {'M', psp(), 0x100},
                                                       {'M', psp(), 0x10},
                                                       {'Z', 0, rest}}));

    // Free holes at a and c: a small request lands in a (the first that fits), not
    // in c or the large block at the end, and the hole is split.
    EXPECT_FALSE(release(a).carry);
    EXPECT_FALSE(release(c).carry);
    EXPECT_EQ(take(0x80), a);
    // An exact fit takes the hole whole: c, as the 0x7F left of a is too small.
    EXPECT_EQ(take(0x100), c);
    EXPECT_EQ(chain_from(arena()), (std::vector<Block>{{'M', psp(), 0x80},
                                                       {'M', 0, 0x7F},
                                                       {'M', psp(), 0x200},
                                                       {'M', psp(), 0x100},
                                                       {'M', psp(), 0x10},
                                                       {'Z', 0, rest}}));
  });
}

TEST(DosMemory, ReleaseOnlyMarksTheBlockFree) {
  test_pc::TestPc pc;
  pc.run([] {
    const segment_t a = take(0x100);
    const segment_t b = take(0x200);
    take(0x100);
    const std::uint16_t rest = static_cast<std::uint16_t>(arena_paras() - 0x403);
    EXPECT_FALSE(release(b).carry);
    EXPECT_FALSE(release(a).carry);
    // Two free neighbours stay two blocks until an allocation walks over them.
    EXPECT_EQ(chain_from(arena()),
              (std::vector<Block>{
                  {'M', 0, 0x100}, {'M', 0, 0x200}, {'M', psp(), 0x100}, {'Z', 0, rest}}));

    // Walking over them joins them: 0x280 fits only in a and b together (0x301).
    EXPECT_EQ(take(0x280), a);
    EXPECT_EQ(chain_from(arena()),
              (std::vector<Block>{
                  {'M', psp(), 0x280}, {'M', 0, 0x80}, {'M', psp(), 0x100}, {'Z', 0, rest}}));
  });
}

TEST(DosMemory, FailedAllocationGivesTheLargestFreeBlockAfterJoining) {
  test_pc::TestPc pc;
  pc.run([] {
    const segment_t a = take(0x100);
    take(0x200);

    Regs r = allocate(0xFFFF);
    ASSERT_TRUE(r.carry);
    EXPECT_EQ(r.ax, platform::dos_error::insufficient_memory);
    const std::uint16_t rest = static_cast<std::uint16_t>(arena_paras() - 0x302);
    EXPECT_EQ(r.bx, rest);

    take(rest);  // memory is now full
    release(a);
    release(static_cast<segment_t>(a + 0x101));
    r = allocate(0x302);
    ASSERT_TRUE(r.carry);
    EXPECT_EQ(r.ax, platform::dos_error::insufficient_memory);
    EXPECT_EQ(r.bx, 0x301);  // a and b, joined on the way
    EXPECT_EQ(chain_from(arena()), (std::vector<Block>{{'M', 0, 0x301}, {'Z', psp(), rest}}));
  });
}

TEST(DosMemory, ResizeShrinksAndGrowsInPlace) {
  test_pc::TestPc pc;
  pc.run([] {
    take(0x100);
    const segment_t b = take(0x200);
    const segment_t c = take(0x100);
    take(0x10);  // keeps the large block at the end out of reach of c
    const std::uint16_t rest = static_cast<std::uint16_t>(arena_paras() - 0x414);
    auto blocks = [&](std::vector<Block> middle) {
      std::vector<Block> out{{'M', psp(), 0x100}};
      out.insert(out.end(), middle.begin(), middle.end());
      out.push_back({'M', psp(), 0x10});
      out.push_back({'Z', 0, rest});
      return out;
    };

    EXPECT_FALSE(resize(b, 0x80).carry);
    EXPECT_EQ(chain_from(arena()),
              blocks({{'M', psp(), 0x80}, {'M', 0, 0x17F}, {'M', psp(), 0x100}}));

    EXPECT_FALSE(resize(b, 0x200).carry);  // takes the freed tail back
    EXPECT_EQ(chain_from(arena()), blocks({{'M', psp(), 0x200}, {'M', psp(), 0x100}}));

    Regs r = resize(b, 0x201);  // c is in the way
    ASSERT_TRUE(r.carry);
    EXPECT_EQ(r.ax, platform::dos_error::insufficient_memory);
    EXPECT_EQ(r.bx, 0x200);
    EXPECT_EQ(chain_from(arena()), blocks({{'M', psp(), 0x200}, {'M', psp(), 0x100}}));

    // With c free, a shrink leaves one free block of the tail and c ...
    release(c);
    EXPECT_FALSE(resize(b, 0x80).carry);
    EXPECT_EQ(chain_from(arena()), blocks({{'M', psp(), 0x80}, {'M', 0, 0x280}}));
    // ... and a grow takes in everything up to the next used block, exactly.
    EXPECT_FALSE(resize(b, 0x301).carry);
    EXPECT_EQ(chain_from(arena()), blocks({{'M', psp(), 0x301}}));
  });
}

TEST(DosMemory, DamagedChainAndForeignSegmentsAreRefused) {
  test_pc::TestPc pc;
  pc.run([] {
    const segment_t a = take(0x100);
    const segment_t inside = static_cast<segment_t>(a + 5);  // no control block below it
    Regs r = release(inside);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, platform::dos_error::invalid_block);
    r = resize(inside, 1);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, platform::dos_error::invalid_block);

    lib::pc().mem.write8(static_cast<segment_t>(a - 1), 0, 'X');  // a's control block overwritten
    r = allocate(1);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, platform::dos_error::mcb_destroyed);
    r = release(a);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, platform::dos_error::invalid_block);
  });
}

}  // namespace
