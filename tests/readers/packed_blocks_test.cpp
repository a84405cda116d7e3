// Packed blocks: the worked example of the layout, and a block that meets the end of
// the room it is given.
#include "readers/packed_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "lib/memory/far_blocks.h"
#include "lib/memory/spans.h"
#include "samples/sample_vendal.h"
#include "tests/support/test_pc.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The worked block: 41, A5 03 07, A5 00 2C 01 09, A5 01 A5 with marker A5 expands to
// 41, three 07, three hundred 09 and one A5: 305 bytes from a 17-byte block.
TEST(UnpackBlock, WorkedExample) {
  const Bytes packed{0x41, 0xA5, 0x03, 0x07, 0xA5, 0x00, 0x2C, 0x01, 0x09, 0xA5, 0x01, 0xA5};
  const Bytes block = samples::raw_block(305, 0xA5, packed);
  ASSERT_EQ(block.size(), 17u);
  Bytes expected(305, 0x09);
  expected[0] = 0x41;
  expected[1] = expected[2] = expected[3] = 0x07;
  expected[304] = 0xA5;

  test_pc::TestPc pc;
  pc.profile.memory_fill = 0xEE;
  pc.run([&] {
    const lib::segment_t source = lib::far_alloc_bytes(17);
    std::copy(block.begin(), block.end(), lib::far_bytes(source, 0, 17));
    const lib::segment_t out = lib::far_alloc_bytes(400);
    // Expanded 3 bytes into the block, as a plane's second block would be.
    const readers::BlockExpansion e = readers::unpack_block(source, 17, out, 3, 397);
    EXPECT_EQ(e.unpacked_size, 305);
    EXPECT_EQ(e.stored, 305u);
    EXPECT_TRUE(e.exact);
    std::uint8_t* b = lib::far_bytes(out, 0, 400);
    EXPECT_EQ(Bytes(b + 3, b + 308), expected);
    EXPECT_EQ(b[2], 0xEE);
    EXPECT_EQ(b[308], 0xEE);  // nothing past the expansion

    // With room for 100 bytes only, the output stops there and the block is not exact.
    std::fill(b, b + 400, 0xEE);
    const readers::BlockExpansion cut = readers::unpack_block(source, 17, out, 0, 100);
    EXPECT_EQ(cut.stored, 100u);
    EXPECT_FALSE(cut.exact);
    EXPECT_EQ(b[99], 0x09);
    EXPECT_EQ(b[100], 0xEE);
  });
}

}  // namespace
