/*
 * Checks how far and near addresses become spans over emulated memory. Far cases first fix the
 * normalised seg:off form, then build rows on it and write through them, and finally pass ranges
 * that must end the process. Near cases pair the wrap test with the span it guards. Code that
 * touches emulated memory runs inside a TestPc run.
 */
#include "lib/memory/spans.h"

#include <gtest/gtest.h>

#include "tests/support/test_pc.h"

namespace {

using lib::FarAddress;

TEST(Spans, FarOffsetsNormaliseIntoTheSegment) {
  const struct {
    lib::segment_t block;
    std::uint32_t offset;
    // Whole paragraphs of the offset move into the segment, leaving 0 to 15: 0x12345 adds 0x1234
    // to 0x2000 and leaves 5.
    FarAddress at;
  } cases[] = {
      {0x2000, 0, {0x2000, 0}},
      {0x2000, 0x0F, {0x2000, 0x0F}},
      {0x2000, 0x10, {0x2001, 0}},
      {0x2000, 0x12345, {0x3234, 5}},     // a plane larger than 64 KB
      {0x1000, 0xEFFFF, {0xFFFF, 0x0F}},  // the last normalised address
      {0xFFFF, 0x0F, {0xFFFF, 0x0F}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lib::far_normalise(c.block, c.offset), c.at)
        << std::hex << c.block << "+" << c.offset;
}

// A row past the first 64 KB of a block is the bytes the PC reaches at its
// normalised seg:off, and writing through the span is writing emulated memory.
TEST(Spans, FarRowIsTheEmulatedBytesAtItsAddress) {
  test_pc::TestPc pc;
  pc.run([] {
    platform::Memory& mem = lib::pc().mem;
    const lib::FarRow row = lib::far_row(0x2000, 0x1FFF8, 640);
    EXPECT_EQ(row.at, (FarAddress{0x3FFF, 8}));
    ASSERT_EQ(row.bytes.size(), 640u);
    // Equal pointers prove the row is a view, not a copy: 0x3000:0xFFF8 and 0x3FFF:8 are both
    // linear 0x3FFF8.
    EXPECT_EQ(row.bytes.data(), mem.span(0x3000, 0xFFF8, 1));
    for (std::size_t i = 0; i < row.bytes.size(); ++i) row.bytes[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(mem.read8(0x3FFF, 8), 0);
    // Index 8 crosses into segment 0x4000; the last index, 639 (0x27F), lands at 0x4000:0x277 and
    // is stored as its low byte, 0x7F.
    EXPECT_EQ(mem.read8(0x4000, 0), 8);
    EXPECT_EQ(mem.read8(0x4000, 0x277), 0x7F);
    EXPECT_TRUE(lib::far_row(0x2000, 0, 0).bytes.empty());
    // Up to the very end of the address space.
    EXPECT_EQ(lib::far_row(0xFFFF, 0x0F, 0x10001).bytes.size(), 0x10001u);
  });
}

TEST(Spans, FarRowsOutsideTheAddressSpaceAreRefused) {
  const struct {
    lib::segment_t block;
    std::uint32_t offset;
    std::size_t count;
    // Pattern the dying process's error output must match, so a death for another reason fails the
    // case.
    const char* fault;
  } cases[] = {
      {0xFFFF, 0x10, 1, "no normalised form"},
      {0x2000, 0xFFFFFFFF, 1, "no normalised form"},
      {0xFFFF, 0x0F, 0x10002, "leaves the address space"},
      {0xF000, 0xFFF0, 0x20001, "leaves the address space"},
  };
  for (const auto& c : cases) {
    test_pc::TestPc pc;
    EXPECT_DEATH(pc.run([&] { lib::far_row(c.block, c.offset, c.count); }), c.fault)
        << std::hex << c.block << "+" << c.offset << " count " << c.count;
  }
}

TEST(Spans, NearSpansStayInsideTheDataSegment) {
  const struct {
    lib::near_ptr p;
    std::size_t count;
    // True when p + count exceeds 0x10000: 0xFFF0 + 0x10 just fits, 0x11 does not.
    bool wraps;
  } cases[] = {
      {0x0000, 0x10000, false}, {0xFFF0, 0x10, false},   {0xFFF0, 0x11, true}, {0xFFFF, 1, false},
      {0xFFFF, 2, true},        {0x0001, 0x10000, true}, {0x8000, 0, false},
  };
  test_pc::TestPc pc;
  pc.run([&] {
    for (const auto& c : cases) {
      EXPECT_EQ(lib::near_range_wraps(c.p, c.count), c.wraps) << std::hex << c.p << " " << c.count;
      // A wrapping range would end the whole test process here, so that refusal is checked in a
      // death test below.
      if (!c.wraps) {
        const std::span<std::uint8_t> s = lib::near_span(c.p, c.count);
        EXPECT_EQ(s.size(), c.count);
        EXPECT_EQ(s.data(), lib::near_bytes(c.p, 0));
      }
    }
  });
  test_pc::TestPc pc2;
  EXPECT_DEATH(pc2.run([] { lib::near_span(0xFFF0, 0x11); }), "near range wraps the data segment");
}

}  // namespace
