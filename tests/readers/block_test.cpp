// Block pictures: form A planes as they are, form B one run-length stream over all
// planes, the header's validity rules, and streams that do not fill the planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "lib/memory/far_blocks.h"
#include "readers/block_reader.h"
#include "readers/reader_data.h"
#include "samples/sample_block.h"
#include "tests/readers/load_helpers.h"
#include "tests/support/test_pc.h"

namespace {

using reader_test::Bytes;
using reader_test::load_bytes;
using reader_test::Loaded;
using reader_test::LoadOptions;
using samples::BlockSample;

Loaded load(const Bytes& file, const LoadOptions& options = {}) {
  return load_bytes(file, readers::load_block, options);
}

BlockSample geometry(std::uint16_t width, std::uint16_t height, std::uint8_t plane_info) {
  BlockSample s;
  s.width = width;
  s.height = height;
  s.plane_info = plane_info;
  return s;
}

// Mostly literals; with `run` above 1, runs of that length (and a stream that fits the
// 16-bit total length of form B).
Bytes pattern(std::size_t size, unsigned seed, std::size_t run = 1) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i)
    b[i] = static_cast<std::uint8_t>(run > 1 ? i / run + seed : i % 5 == 0 ? 0x40 : i * 3 + seed);
  return b;
}

// The worked stream with marker C7: C7 05 20 is five 0x20, C7 00 2C 01 00 three hundred
// 0x00, then the literal 0x41.
TEST(UnpackRuns, WorkedStream) {
  const Bytes stream{0xC7, 0xC7, 0x05, 0x20, 0xC7, 0x00, 0x2C, 0x01, 0x00, 0x41};
  Bytes expected(306, 0x00);
  std::fill(expected.begin(), expected.begin() + 5, 0x20);
  expected[305] = 0x41;
  const Loaded l = load(samples::block_packed_file(geometry(306, 1, 0x08), stream));
  ASSERT_FALSE(l.failed) << l.status;
  EXPECT_EQ(l.planes[0], expected);
  EXPECT_TRUE(l.memory_restored) << l.memory_report;
}

// A run that crosses the end of a plane goes on at the start of the next, which lies at
// the next paragraph boundary; the bytes between the planes are not touched, and what
// follows the last plane's end is not decoded.
TEST(UnpackRuns, RunsCrossPlaneEnds) {
  test_pc::TestPc pc;
  pc.profile.memory_fill = 0xEE;
  pc.run([] {
    // three planes of 10 bytes, 16 bytes apart
    const Bytes stream{0x90, 0x90, 25, 0x11, 1, 2, 3, 4, 5, 0x90, 0x00, 0xFF, 0xFF, 0x22};
    const lib::segment_t source = lib::far_alloc_bytes(static_cast<std::uint16_t>(stream.size()));
    std::copy(stream.begin(), stream.end(), lib::far_bytes(source, 0, stream.size()));
    const lib::segment_t planes = lib::far_alloc(4);
    EXPECT_TRUE(
        readers::unpack_runs(source, static_cast<std::uint16_t>(stream.size()), 10, planes, 2));
    const std::uint8_t* b = lib::far_bytes(planes, 0, 64);
    EXPECT_EQ(Bytes(b, b + 16), (Bytes{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                       0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(Bytes(b + 16, b + 26), Bytes(10, 0x11));
    EXPECT_EQ(Bytes(b + 32, b + 42), (Bytes{0x11, 0x11, 0x11, 0x11, 0x11, 1, 2, 3, 4, 5}));
    EXPECT_EQ(b[42], 0xEE);
    EXPECT_EQ(b[48], 0xEE);  // the long run after the last plane is not decoded

    // The same stream cut before the last literal: the planes are not full.
    EXPECT_FALSE(readers::unpack_runs(source, 8, 10, planes, 2));
    // Cut inside a run item: nothing is taken from past the stream.
    EXPECT_FALSE(readers::unpack_runs(source, 3, 10, planes, 2));
  });
}

TEST(BlockReader, FormsAAndB) {
  const struct {
    const char* what;
    BlockSample s;
    bool packed;
    std::uint16_t plane_paras;
    std::size_t run = 1;
  } cases[] = {
      // 40-byte rows, one plane of 8,000 bytes, total length 8,011
      {"form A, 320x200 at 1 bit", geometry(320, 200, 0x01), false, 500},
      {"form A, 2 planes of 3 bits", geometry(7, 5, 0x13), false, 1},
      {"form A, 4 planes of 1 bit", geometry(100, 3, 0x31), false, 3},
      {"form B, 4 planes of 1 bit", geometry(100, 3, 0x31), true, 3},
      // planes beyond 64 KB: every offset in 32 bits
      {"form B, 8 bits, 90,000-byte plane", geometry(450, 200, 0x08), true, 5625, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BlockSample s = c.s;
    s.x_origin = 3;
    s.y_origin = 0x8000;
    const std::size_t plane = (std::size_t{s.width} * (s.plane_info & 15) + 7) / 8 * s.height;
    std::vector<Bytes> planes;
    Bytes all;
    for (unsigned k = 0; k <= s.plane_info >> 4u; ++k) {
      planes.push_back(pattern(plane, k, c.run));
      samples::append(all, planes.back());
    }
    const Bytes file = c.packed ? samples::block_packed_file(s, samples::pack_stream(all, 0x77))
                                : samples::block_plain_file(s, all);
    const Loaded l = load(file);
    ASSERT_TRUE(l.returned);
    ASSERT_FALSE(l.failed) << l.status;
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.width, s.width);
    EXPECT_EQ(l.height, s.height);
    EXPECT_EQ(l.bits, s.plane_info & 15);
    EXPECT_EQ(l.extra_planes, s.plane_info >> 4);
    EXPECT_EQ(l.x_org, 3);
    EXPECT_EQ(l.y_org, 0x8000);
    EXPECT_EQ(l.plane_paras, c.plane_paras);
    EXPECT_EQ(l.planes, planes);
    EXPECT_FALSE(l.has_palette);
    EXPECT_TRUE(l.memory_restored) << l.memory_report;
  }
}

TEST(BlockReader, RefusedFiles) {
  const BlockSample s320 = geometry(320, 200, 0x01);
  const Bytes plane8000 = pattern(8000, 1);
  // 8,000 pixels of 8 bits by 9 rows: 72,000-byte planes, 6,464 when the size wraps in
  // 16 bits. A file of 6,464 data bytes must not pass for that picture.
  Bytes wrapped = samples::block_plain_file(geometry(8000, 9, 0x08), pattern(6464, 2));
  const Bytes stream = samples::pack_stream(pattern(8000, 1), 0x77);
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"11 bytes", Bytes(11, 1)},
      {"total length 8,010", samples::block_plain_file(s320, plane8000, 8010)},
      {"plane data short of the total",
       [&] {
         Bytes f = samples::block_plain_file(s320, plane8000);
         f.pop_back();
         return f;
       }()},
      {"total length 0", samples::block_plain_file(s320, plane8000, 0)},
      {"width 0", samples::block_plain_file(geometry(0, 200, 0x01), plane8000, 8011)},
      {"height 0", samples::block_plain_file(geometry(320, 0, 0x01), plane8000, 8011)},
      {"plane info 0x33: 12 bits", samples::block_plain_file(geometry(8, 1, 0x33), Bytes(12, 0))},
      {"plane info 0x00", samples::block_plain_file(geometry(8, 1, 0x00), Bytes(12, 0))},
      {"plane size wraps in 16 bits", wrapped},
      {"form B, total 12: no stream", samples::block_packed_file(s320, {})},
      {"form B, stream ends before the plane is full",
       samples::block_packed_file(s320, Bytes(stream.begin(), stream.end() - 2))},
      {"form B, stream ends inside a run",
       samples::block_packed_file(geometry(320, 200, 0x01), Bytes{0x77, 0x77, 0x00, 0x40})},
      {"form B, file shorter than its total",
       [&] {
         Bytes f = samples::block_packed_file(s320, stream);
         f.pop_back();
         return f;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded l = load(c.file);
    ASSERT_TRUE(l.returned) << l.console;
    EXPECT_TRUE(l.failed);
    EXPECT_EQ(l.status, 1);
    EXPECT_TRUE(l.memory_restored) << l.memory_report;
  }
}

TEST(BlockReader, NoMemoryForThePicture) {
  const Bytes file =
      samples::block_packed_file(geometry(640, 480, 0x08), Bytes{0x77, 0x77, 0, 0, 0xB0, 0x04});
  LoadOptions options;
  options.strict_alloc = false;
  options.leave_far_paras = 1000;
  const Loaded l = load(file, options);
  ASSERT_TRUE(l.returned) << l.console;
  EXPECT_TRUE(l.failed);
  EXPECT_EQ(l.status, 3);
  EXPECT_TRUE(l.memory_restored) << l.memory_report;
}

}  // namespace
