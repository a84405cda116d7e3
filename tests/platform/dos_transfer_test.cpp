#include <gtest/gtest.h>

#include <string>

#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "tests/support/test_pc.h"

namespace {

// A DOS transfer whose buffer runs past the end of the address space wraps to its
// start instead of leaving it; both directions carry the same bytes.
TEST(DosTransfer, BufferPastTheEndOfMemoryWraps) {
  test_pc::TestPc pc;
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i + 1);
  pc.dir.write("in.bin", bytes);
  std::int32_t got = -1, put = -1;
  pc.run([&] {
    const std::uint16_t in = lib::file_open(test_pc::NearString("in.bin"), "rb");
    ASSERT_NE(in, 0);
    got = lib::handle_read_far(in, 0xFFFF, 0xFFF0, 100);
    const std::uint16_t out = lib::file_open(test_pc::NearString("out.bin"), "wb");
    ASSERT_NE(out, 0);
    put = lib::handle_write_far(out, 0xFFFF, 0xFFF0, 100);
    lib::file_close(out);
  });
  EXPECT_EQ(got, 100);
  EXPECT_EQ(put, 100);
  const auto& mem = pc.machine->mem;
  EXPECT_EQ(mem.read8(0xFFFF, 0xFFF0), 1);
  EXPECT_EQ(mem.read8(0xFFFF, 0xFFFF), 16);  // the highest byte a seg:off reaches
  EXPECT_EQ(mem.read8(0, 0), 33);            // byte 33 wrapped to linear 0
  EXPECT_EQ(mem.read8(0, 67), 100);
  EXPECT_EQ(pc.dir.read("out.bin"), bytes);
}

}  // namespace
