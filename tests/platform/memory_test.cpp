#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using platform::Le16;
using platform::Memory;

struct Record {
  std::uint8_t kind;
  Le16 size;
  std::uint8_t name[5];
};
static_assert(sizeof(Record) == 8);

// Segments overlap every 16 bytes: a record written through one seg:off is the
// same bytes as through any other name of its linear address.
TEST(Memory, RecordsAreViewsOfTheBytesAtTheirLinearAddress) {
  Memory mem;
  Record& r = mem.ref<Record>(0x1234, 0x0010);
  r.kind = 7;
  r.size = 0xBEEF;
  EXPECT_EQ(mem.read8(0x1235, 0), 7);
  EXPECT_EQ(mem.read16(0x1235, 1), 0xBEEF);
  EXPECT_EQ(mem.read8(0x1000, 0x2352), 0xBE);
  EXPECT_EQ(&mem.ref<Record>(0x1235, 0).size, &r.size);
}

// A fresh address space reads zero throughout.
TEST(Memory, StartsZeroed) {
  Memory mem;
  const std::vector<std::uint8_t> zeros(platform::memory_size, 0);
  EXPECT_EQ(std::memcmp(mem.span(0, 0, platform::memory_size), zeros.data(), zeros.size()), 0);
  mem.fill(0x5A);
  EXPECT_EQ(mem.read8(0xFFFF, 0xFFFF), 0x5A);
}

// A record whose last byte is the segment's last byte is fine; one byte further and
// its fields would run into the next segment, where the PC would wrap to offset 0.
TEST(Memory, RefusesARecordThatRunsPastItsSegment) {
  const struct {
    platform::segment_t seg;
    std::uint16_t off;
  } cases[] = {{0x0000, 0xFFF9}, {0x2000, 0xFFFF}, {0xFFFF, 0xFFFC}};
  for (const auto& c : cases) {
    Memory mem;
    mem.ref<Record>(c.seg, 0xFFF8).kind = 1;
    mem.ref<Le16>(c.seg, 0xFFFE) = 0x1234;
    EXPECT_EQ(mem.read8(c.seg, 0xFFF8), 1);
    EXPECT_DEATH(mem.ref<Record>(c.seg, c.off), "record runs past the end of its segment")
        << std::hex << c.seg << ":" << c.off;
  }
  Memory mem;
  EXPECT_DEATH(mem.ref<Le16>(0x3000, 0xFFFF), "record runs past the end of its segment");
}

}  // namespace
