// Format detection: which reader a file's first bytes choose, in which order, and the
// files too short for any of them.
#include "readers/load_picture.h"

#include <gtest/gtest.h>

#include "readers/reader_data.h"
#include "samples/sample_block.h"
#include "samples/sample_bsave.h"
#include "samples/sample_vendal.h"
#include "tests/readers/load_helpers.h"

namespace {

using reader_test::Bytes;
using reader_test::Loaded;

Loaded load(const Bytes& file) { return reader_test::load_bytes(file, readers::load_picture); }

// A GIF of one pixel: a 2-colour global map, codes clear, 0, end at 3 bits.
Bytes tiny_gif(const char* signature) {
  Bytes f(signature, signature + 6);
  samples::append(f, Bytes{1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 252, 252, 252});
  samples::append(f, Bytes{',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, ';'});
  return f;
}

// A PCX of 2 by 1 pixels at 8 bits: 128-byte header, two literal bytes.
Bytes tiny_pcx() {
  Bytes f(128, 0);
  f[0] = 0x0A;
  f[1] = 5;
  f[2] = 1;
  f[3] = 8;
  f[8] = 1;  // xmax
  f[65] = 1;
  f[66] = 2;
  samples::append(f, Bytes{0x01, 0x02});
  return f;
}

struct Expect {
  bool loads;
  std::uint16_t width = 0, height = 0;
  std::uint8_t bits = 0;
};

TEST(LoadPicture, FirstBytesChooseTheReader) {
  samples::VendalSample v;
  v.width = 16;
  v.height = 2;
  v.planes = {Bytes(4, 0x5A)};
  // 0x34 0x12 as a block picture's total length (4,660 = 11 + 4,649), byte 11 a data
  // byte: not a Vendal picture, and it loads as a block picture.
  samples::BlockSample block_1234;
  block_1234.width = 8;
  block_1234.height = 4649;
  const Bytes block_file = samples::block_plain_file(block_1234, Bytes(4649, 0x33));
  Bytes lower_gif = tiny_gif("GIF87a");
  lower_gif[0] = 'g';
  lower_gif[1] = 'i';
  lower_gif[2] = 'f';
  const struct {
    const char* what;
    Bytes file;
    Expect expect;
  } cases[] = {
      {"GIF87a", tiny_gif("GIF87a"), {true, 1, 1, 8}},
      {"GIF and anything after it", tiny_gif("GIFxyz"), {true, 1, 1, 8}},
      {"gif in lower case is no GIF", lower_gif, {false}},
      {"Vendal", samples::vendal_file(v), {true, 16, 2, 1}},
      {"34 12 without FF at byte 11: a block picture", block_file, {true, 8, 4649, 1}},
      {"BSAVE", samples::bsave_file(Bytes(16384, 0)), {true, 320, 200, 2}},
      {"PCX", tiny_pcx(), {true, 2, 1, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded l = load(c.file);
    ASSERT_TRUE(l.returned) << l.console;
    EXPECT_EQ(!l.failed, c.expect.loads) << l.status;
    if (c.expect.loads) {
      EXPECT_EQ(l.status, 0);
      EXPECT_EQ(l.width, c.expect.width);
      EXPECT_EQ(l.height, c.expect.height);
      EXPECT_EQ(l.bits, c.expect.bits);
    } else {
      EXPECT_EQ(l.status, 1);
    }
    EXPECT_TRUE(l.memory_restored) << l.memory_report;
  }
}

// A valid block picture whose first bytes also pass the PCX test goes to the PCX
// reader: total length 0x040A, width 0x0101 (version 4, encoding 1, 1 bit), 31 rows of
// 33 bytes. Whatever the PCX reader makes of it, it is not this block picture.
TEST(LoadPicture, PcxComesBeforeBlockPictures) {
  samples::BlockSample s;
  s.width = 0x0101;
  s.height = 31;
  s.plane_info = 0x01;
  const Bytes block = samples::block_plain_file(s, Bytes(33 * 31, 0));
  ASSERT_EQ(block.size(), 0x040Au);
  const Loaded l = load(block);
  ASSERT_TRUE(l.returned);
  EXPECT_FALSE(!l.failed && l.width == 0x0101 && l.height == 31 && l.bits == 1);
  EXPECT_TRUE(l.memory_restored) << l.memory_report;
}

TEST(LoadPicture, TooShortForAnyReader) {
  for (const Bytes& file : {Bytes{}, Bytes{'G', 'I'}, Bytes{0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                            Bytes{0xFD, 0, 0xB8, 0}}) {
    SCOPED_TRACE(file.size());
    const Loaded l = load(file);
    ASSERT_TRUE(l.returned);
    EXPECT_TRUE(l.failed);
    EXPECT_EQ(l.status, 1);
    EXPECT_TRUE(l.memory_restored) << l.memory_report;
  }
}

}  // namespace
