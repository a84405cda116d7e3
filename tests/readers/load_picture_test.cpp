// Format detection: which reader a file's first bytes choose, in which order, and the
// files too short for any of them.
#include "readers/load_picture.h"

#include <gtest/gtest.h>

#include "readers/reader_data.h"
#include "samples/sample_block.h"
#include "samples/sample_bsave.h"
#include "samples/sample_pcx.h"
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

// A header that gives a width or a height of 0, and is sound otherwise, is refused by
// every reader as a picture without pixels (load status 5), whatever follows it; a 0
// in a file that is no picture of the format leaves it a file that is no picture.
TEST(LoadPicture, APictureWithoutPixelsIsRefusedAsSuch) {
  auto gif_of_size = [](std::uint8_t width, std::uint8_t height) {
    Bytes f = tiny_gif("GIF89a");
    const std::size_t descriptor = 6 + 7 + 6;  // after the header, screen and map
    EXPECT_EQ(f[descriptor], ',');
    f[descriptor + 5] = width;
    f[descriptor + 7] = height;
    return f;
  };
  auto pcx_of_size = [](std::uint16_t width, std::uint16_t height) {
    sample_pcx::Pcx p;
    p.width = width;
    p.height = height;
    p.xmin = 10;  // xmax = xmin + width - 1: 9 for no pixels
    p.ymin = 3;
    p.bits = 8;
    p.bytes_per_line = 4;
    p.lines = Bytes(std::size_t{height} * 4, 7);
    return sample_pcx::encode(p);
  };
  auto vendal_of_size = [](std::uint16_t width, std::uint16_t height, std::uint16_t blocks) {
    samples::VendalSample v;
    v.width = width;
    v.height = height;
    v.palette_type = 5;
    v.palette = Bytes(48, 9);
    Bytes f = samples::vendal_head(v, blocks);
    if (blocks != 0) samples::append(f, samples::pack_block(Bytes(4, 1), 0xA5));
    return f;
  };
  auto block_of_size = [](std::uint16_t width, std::uint16_t height, int total) {
    samples::BlockSample b;
    b.width = width;
    b.height = height;
    b.plane_info = 0x08;
    return samples::block_plain_file(b, Bytes{}, total);
  };
  samples::BlockSample packed;
  packed.height = 4;
  packed.plane_info = 0x08;
  const struct {
    const char* what;
    Bytes file;
    readers::LoadStatus status;
  } cases[] = {
      {"GIF, image 0 wide", gif_of_size(0, 1), readers::LoadStatus::no_pixels},
      {"GIF, image 0 high", gif_of_size(1, 0), readers::LoadStatus::no_pixels},
      {"GIF, 1 x 1 (the neighbour)", gif_of_size(1, 1), readers::LoadStatus::ok},
      {"PCX, xmax = xmin - 1", pcx_of_size(0, 2), readers::LoadStatus::no_pixels},
      {"PCX, ymax = ymin - 1", pcx_of_size(4, 0), readers::LoadStatus::no_pixels},
      {"PCX, 4 x 2 (the neighbour)", pcx_of_size(4, 2), readers::LoadStatus::ok},
      {"Vendal, width 0", vendal_of_size(0, 2, 0), readers::LoadStatus::no_pixels},
      {"Vendal, height 0, packed", vendal_of_size(16, 0, 1), readers::LoadStatus::no_pixels},
      // The 11 bytes of the header alone: shorter than any other picture file.
      {"block picture, width 0", block_of_size(0, 5, 11), readers::LoadStatus::no_pixels},
      {"block picture, height 0", block_of_size(5, 0, 11), readers::LoadStatus::no_pixels},
      {"block picture, width 0, a byte after it",
       [&] {
         Bytes f = block_of_size(0, 5, 11);
         f.push_back(0);
         return f;
       }(),
       readers::LoadStatus::no_pixels},
      {"block picture, 5 x 5 in 11 bytes", block_of_size(5, 5, 11), readers::LoadStatus::bad_file},
      {"block picture, packed, width 0", samples::block_packed_file(packed, Bytes{0xC7}),
       readers::LoadStatus::no_pixels},
      // Its length says 100 bytes of planes follow, which no picture of width 0 has.
      {"block picture, width 0 and 100 bytes", block_of_size(0, 5, 111),
       readers::LoadStatus::bad_file},
      {"text with a 0 where a width would be",
       Bytes{'x', 'y', 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'},
       readers::LoadStatus::bad_file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded l = load(c.file);
    ASSERT_TRUE(l.returned) << l.console;
    EXPECT_EQ(l.failed, c.status != readers::LoadStatus::ok);
    EXPECT_EQ(l.status, static_cast<std::uint16_t>(c.status));
    EXPECT_TRUE(l.memory_restored) << l.memory_report;
  }
}

// The table's order and its signature tests on the first bytes alone: the first format
// whose test passes is chosen, and the block picture takes what none claims. Vendal,
// BSAVE and PCX need all 12 bytes that detection reads.
TEST(LoadPicture, FormatOfTriesTheSignaturesInOrder) {
  const Bytes vendal{0x34, 0x12, 8, 0, 2, 0, 0, 0, 0, 0, 0x01, 0xFF};
  const Bytes bsave{0xFD, 0, 0xB8, 0, 0, 0, 0x40, 0, 0, 0, 0, 0};
  const Bytes pcx{0x0A, 5, 1, 8, 0, 0, 0, 0, 1, 0, 0, 0};
  const struct {
    const char* what;
    Bytes first;
    const char* format;
  } cases[] = {
      {"GIF", {'G', 'I', 'F'}, "GIF"},
      {"GIF before anything a block picture could be",
       {'G', 'I', 'F', 0, 0, 0, 0, 0, 0, 0, 0xFF},
       "GIF"},
      {"gif", {'g', 'i', 'f', '8', '9', 'a', 1, 0, 1, 0, 0, 0}, "block picture"},
      {"Vendal", vendal, "Vendal"},
      {"Vendal in 11 bytes", Bytes(vendal.begin(), vendal.end() - 1), "block picture"},
      {"34 12, byte 11 not FF", {0x34, 0x12, 8, 0, 2, 0, 0, 0, 0, 0, 0x01, 0x00}, "block picture"},
      {"BSAVE", bsave, "BSAVE"},
      {"BSAVE, offset not 0", {0xFE, 0, 0xB8, 0, 1, 0, 0x40, 0, 0, 0, 0, 0}, "block picture"},
      {"PCX", pcx, "PCX"},
      {"PCX, version 0x10", {0x0A, 0x10, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0}, "PCX"},
      {"PCX, version 0x11", {0x0A, 0x11, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0}, "block picture"},
      {"PCX, 9 bits", {0x0A, 5, 1, 9, 0, 0, 0, 0, 1, 0, 0, 0}, "block picture"},
      {"nothing", {}, "block picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_STREQ(readers::format_of(c.first).name, c.format);
  }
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
