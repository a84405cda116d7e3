// The GIF reader: colour maps at the top of the palette, pixels raised to meet them,
// extensions skipped whole, local maps replacing the global one, the first image
// only, and every failure leaving nothing allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/memory_check.h"
#include "lib/picture/picture.h"
#include "readers/gif_reader.h"
#include "readers/reader_data.h"
#include "samples/sample_gif.h"
#include "tests/readers/load_helpers.h"
#include "tests/support/netpbm.h"
#include "tests/support/test_pc.h"

namespace {

using reader_test::Bytes;
using reader_test::Loaded;
using sample_gif::Gif;
using sample_gif::Image;

// Each call goes through load_bytes, which builds a new TestPc, so nothing the reader leaves in
// program memory reaches the next load.
reader_test::Loaded load(const Bytes& file, const reader_test::LoadOptions& o = {}) {
  return reader_test::load_bytes(file, readers::load_gif, o);
}

// The picture's rows from the top image row down.
Bytes top_down(const Loaded& l) {
  Bytes out;
  // Picture rows are stored bottom up, so row height - 1 is the top of the image. Testing r before
  // the decrement lets the unsigned index reach row 0 and stop there, and a height of 0 gives an
  // empty result.
  for (std::size_t r = l.height; r-- > 0;) {
    const Bytes row = reader_test::picture_row(l, 0, r);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// The default 256-colour palette, entry by entry.
Bytes default_palette() {
  static const std::uint8_t standard[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  Bytes p;
  for (const auto& c : standard) p.insert(p.end(), c, c + 3);
  // These three ramps run 3, 7, 11 up to 63 in two channels at a time and fill entries 16 to 63.
  for (int i = 0; i < 16; ++i)
    p.insert(p.end(), {std::uint8_t(3 + 4 * i), std::uint8_t(3 + 4 * i), 0});
  for (int i = 0; i < 16; ++i)
    p.insert(p.end(), {0, std::uint8_t(3 + 4 * i), std::uint8_t(3 + 4 * i)});
  for (int i = 0; i < 16; ++i)
    p.insert(p.end(), {std::uint8_t(3 + 4 * i), 0, std::uint8_t(3 + 4 * i)});
  // The single-channel ramps fill entries 64 to 255, which brings the table to 256 * 3 = 768
  // bytes, the size expected_palette counts back from.
  for (int v = 0; v < 64; ++v) p.insert(p.end(), {std::uint8_t(v), 0, 0});
  for (int v = 0; v < 64; ++v) p.insert(p.end(), {0, std::uint8_t(v), 0});
  for (int v = 0; v < 64; ++v) p.insert(p.end(), {0, 0, std::uint8_t(v)});
  return p;
}

// The kind-4 palette a map of N colours gives: the default one, the map's colours
// shifted to 6 bits in entries 256 - N to 255.
Bytes expected_palette(const Bytes& map) {
  Bytes p = default_palette();
  // A 16-colour map is 48 bytes, so it begins at byte 720, which is entry 240. A 256-colour map
  // begins at 0 and replaces the default palette completely.
  const std::size_t first = 768 - map.size();
  for (std::size_t i = 0; i < map.size(); ++i)
    p[first + i] = static_cast<std::uint8_t>(map[i] >> 2);
  // The kind byte goes in last because the offsets above count from the first colour; the result
  // is 769 bytes.
  p.insert(p.begin(), 4);
  return p;
}

// The loaded palette is the whole heap block, which may be longer than the palette itself, so only
// the kind byte and 768 colour bytes are compared. The block must hold at least 769 bytes, so
// callers need a load that produced a palette.
Bytes palette_of(const Loaded& l) { return Bytes(l.palette.begin(), l.palette.begin() + 769); }

// The sum is cut to 8 bits; with pixels below N and an offset of 256 - N it tops out at 255.
Bytes raised(const Bytes& pixels, std::uint8_t offset) {
  Bytes out;
  for (std::uint8_t v : pixels) out.push_back(static_cast<std::uint8_t>(v + offset));
  return out;
}

Image image(std::uint16_t w, std::uint16_t h, unsigned colours, std::uint32_t seed = 1) {
  Image i;
  i.width = w;
  i.height = h;
  i.pixels = sample_gif::sample_pixels(w, h, seed, colours);
  // Finds the smallest code size whose range holds the colours: 32 gives 5 and 200 would give 8.
  // It starts at 2 because GIF uses a minimum code size of 2 even for two-colour images.
  std::uint8_t m = 2;
  while ((1u << m) < colours) ++m;
  i.lzw.min_code_size = m;
  return i;
}

TEST(GifReader, SixteenColourMapAtTheTop) {
  Gif g;
  g.version = "87a";
  g.global_map = sample_gif::ramp_map(16);
  g.images.push_back(image(40, 30, 16));
  const Loaded l = load(sample_gif::encode(g));
  ASSERT_FALSE(l.failed);
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.width, 40);
  EXPECT_EQ(l.height, 30);
  EXPECT_EQ(l.bits, 8);
  EXPECT_EQ(l.extra_planes, 0);
  ASSERT_TRUE(l.has_palette);
  EXPECT_EQ(palette_of(l), expected_palette(g.global_map));
  EXPECT_EQ(top_down(l), raised(g.images[0].pixels, 240));  // pixel 3 is stored as 243
  EXPECT_TRUE(l.memory_restored) << l.memory_report;
}

TEST(GifReader, MapsOfEverySize) {
  // At the ends of this list, 2 colours move the pixels up to 254 and 255, while 256 colours make
  // the offset wrap to 0, so the pixels stay as they were.
  for (unsigned n : {2u, 4u, 8u, 32u, 64u, 128u, 256u}) {
    SCOPED_TRACE(n);
    Gif g;
    g.global_map = sample_gif::ramp_map(n);
    g.images.push_back(image(17, 9, n, n));
    const Loaded l = load(sample_gif::encode(g));
    ASSERT_FALSE(l.failed);
    EXPECT_EQ(palette_of(l), expected_palette(g.global_map));
    EXPECT_EQ(top_down(l), raised(g.images[0].pixels, static_cast<std::uint8_t>(256 - n)));
  }
}

// Extensions go whole, whatever bytes they carry; a descriptor whose first byte is
// 0x21 is still a descriptor; a local map replaces the global one with its own offset;
// interlaced rows land in place; only the first image is read.
TEST(GifReader, ContainerParts) {
  struct Case {
    const char* what;
    Gif gif;
    Bytes map;  // the map that must remain
  };
  std::vector<Case> cases;
  {
    Gif g;
    g.global_map = sample_gif::ramp_map(16);
    Image i = image(20, 10, 16);
    // 0x2C is also the byte that introduces an image, so a reader that searched for it instead of
    // following the block sizes would start an image inside this data. The 600-character comment
    // cannot fit one sub-block, whose size byte stops at 255, so it needs at least three.
    i.extensions = {sample_gif::graphic_control(0x01, 0x2C2C, 0x2C),  // ',' in its data
                    sample_gif::comment(std::string(600, ',')),
                    {0xFF, {{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'}, {1, 0, 0}}}};
    cases.push_back({"extensions holding ','", g, g.global_map});
    cases.back().gif.images = {i};
  }
  {
    Gif g;
    g.global_map = sample_gif::ramp_map(4);
    Image i = image(20, 10, 4);
    // 33 is 0x21, the byte that introduces an extension, and GIF stores the low byte of the
    // position first, right after the image separator.
    i.left = 33;  // the descriptor's first byte is '!'
    g.images = {i};
    cases.push_back({"left position 33", g, g.global_map});
  }
  {
    Gif g;
    g.global_map = sample_gif::ramp_map(16);
    Image i = image(20, 10, 4);
    i.local_map = sample_gif::ramp_map(4);
    // Reversing the bytes turns round both the order of the entries and the channels within each
    // one. With 4 local colours the expected offset is 252, where the global map would have given
    // 240.
    std::reverse(i.local_map.begin(), i.local_map.end());
    g.images = {i};
    cases.push_back({"global and local map", g, i.local_map});
  }
  {
    Gif g;
    Image i = image(33, 21, 32);
    i.local_map = sample_gif::ramp_map(32);
    i.interlaced = true;
    // The second image has another size, so reading it in place of the first would show in the
    // width and height as well as in the pixels.
    g.images = {i, image(5, 5, 32, 9)};
    cases.push_back({"interlaced, local map only, a second image", g, i.local_map});
  }
  {
    Gif g;
    g.screen_width = 640;
    g.screen_height = 480;
    g.global_map = sample_gif::ramp_map(256);
    Image i = image(320, 200, 256);
    // The position on the screen is expected to be dropped: the Picture keeps the image's own 320
    // by 200 and an origin of 0, 0.
    i.left = 100;
    i.top = 50;
    g.images = {i};
    cases.push_back({"placed on a larger screen", g, g.global_map});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Image& first = c.gif.images[0];
    const Loaded l = load(sample_gif::encode(c.gif));
    ASSERT_FALSE(l.failed);
    EXPECT_EQ(l.width, first.width);
    EXPECT_EQ(l.height, first.height);
    EXPECT_EQ(l.x_org, 0);
    EXPECT_EQ(l.y_org, 0);
    EXPECT_EQ(palette_of(l), expected_palette(c.map));
    // The map size is in bytes, three to a colour, so 48 bytes give 16 colours and an offset of
    // 240.
    EXPECT_EQ(top_down(l), raised(first.pixels, static_cast<std::uint8_t>(256 - c.map.size() / 3)));
    EXPECT_TRUE(l.memory_restored) << l.memory_report;
  }
}

TEST(GifReader, NoColourMap) {
  Gif g;
  g.images.push_back(image(8, 8, 4));
  const Loaded l = load(sample_gif::encode(g));
  ASSERT_FALSE(l.failed);
  EXPECT_FALSE(l.has_palette);
  EXPECT_EQ(top_down(l), g.images[0].pixels);
}

// The colour offset belongs to one load: a GIF without a map after a 16-colour one in
// the same run stores its pixels unchanged and has no palette.
TEST(GifReader, OffsetDoesNotCarryOver) {
  Gif with_map;
  with_map.global_map = sample_gif::ramp_map(16);
  with_map.images.push_back(image(8, 4, 16));
  Gif without;
  without.images.push_back(image(8, 4, 16, 5));
  const Bytes a = sample_gif::encode(with_map), b = sample_gif::encode(without);
  // Both files are loaded inside one run on one machine. The load helper would not do here, since
  // its new machine for each file would hide an offset left over from the first.
  test_pc::TestPc pc;
  pc.data = lib::ProgramData{{readers::readers_data.image()}};
  pc.dir.write("a.gif", std::string(a.begin(), a.end()));
  pc.dir.write("b.gif", std::string(b.begin(), b.end()));
  pc.run([&] {
    for (const char* name : {"a.gif", "b.gif"}) {
      const test_pc::NearString n(name);
      const std::uint16_t h = lib::file_open(n, "rb");
      lib::near_ptr p = readers::load_gif(h).picture;
      lib::file_close(h);
      ASSERT_NE(p, readers::load_failed);
      const lib::Picture& picture = lib::picture_at(p);
      const bool second = std::string(name) == "b.gif";
      // The offset is read after each load: 256 - 16 = 240 for the first file, and back to 0 for
      // the one without a map.
      EXPECT_EQ(readers::gif_colour_offset(), second ? 0 : 240);
      EXPECT_EQ(picture.palette_info != 0, !second);
      // Top image row, first pixel: the last Picture row.
      const std::uint8_t top_left = lib::far_peek_byte(
          static_cast<lib::segment_t>(picture.data_seg + 3 * 8 / 16), 3 * 8 % 16);
      // The byte read above is number 24, the start of row 3 in a Picture 8 bytes wide and 4 rows
      // high: one 16-byte paragraph on from data_seg, then 8 bytes.
      const std::uint8_t source = (second ? without : with_map).images[0].pixels[0];
      EXPECT_EQ(top_left, static_cast<std::uint8_t>(source + (second ? 0 : 240)));
      lib::picture_free(p);
    }
  });
}

TEST(GifReader, FailuresLeaveNothing) {
  Gif g;
  g.global_map = sample_gif::ramp_map(16);
  Image i = image(30, 20, 16);
  i.extensions = {sample_gif::comment("a comment that runs on")};
  g.images = {i};
  const Bytes good = sample_gif::encode(g);
  // 13 is the 6-byte signature and version plus the 7-byte screen descriptor; 48 is 16 colours of
  // 3 bytes.
  const std::size_t map_end = 13 + 48;
  const std::size_t descriptor = map_end + 3 + 22 + 1;  // "!", label, size, text, 0
  // The cuts below depend on this sum, 61 + 26 = 87. If the encoder's layout changes, the test
  // stops here instead of cutting in places that no longer match their names.
  ASSERT_EQ(good[descriptor], 0x2C);

  struct Case {
    const char* what;
    Bytes file;
    std::uint16_t status;
    reader_test::LoadOptions options;
  };
  auto cut = [&](std::size_t n) {
    return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
  };
  Bytes lower = good;
  lower[0] = 'g';
  Bytes bad_code_size = good;
  // The separator and the 9 descriptor bytes take offsets 0 to 9, so offset 10 is the minimum code
  // size. A value of 12 would start with 13-bit codes, past GIF's 12-bit limit.
  bad_code_size[descriptor + 10] = 12;
  const Case cases[] = {
      {"12 bytes", cut(12), 1, {}},
      {"signature gif", lower, 1, {}},
      {"cut inside the global map", cut(30), 1, {}},
      {"cut before the image", cut(map_end), 1, {}},
      {"cut inside an extension", cut(map_end + 10), 1, {}},
      {"cut inside the descriptor", cut(descriptor + 5), 1, {}},
      {"cut before the code size", cut(descriptor + 10), 1, {}},
      {"cut inside the image data", cut(good.size() - 20), 1, {}},
      {"minimum code size 12", bad_code_size, 1, {}},
      {"no far memory for the decoder", good, 3, {.leave_far_paras = 200}},
  };
  // No Picture comes back to be freed in these cases, so memory_restored holds only if the reader
  // itself released what it took. The last case uses the intact file, so its status 3 comes from
  // the shortage alone: 200 paragraphs are 3200 bytes, well above the 600 pixels of the image.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded l = load(c.file, c.options);
    EXPECT_TRUE(l.returned);
    EXPECT_TRUE(l.failed);
    EXPECT_EQ(l.status, c.status);
    EXPECT_TRUE(l.memory_restored) << l.memory_report;
  }
}

}  // namespace

namespace {

// A third-party encoder's GIF, plain and interlaced, read by us and by the tool's own
// decoder: every pixel's colour (through our palette) is the tool's, in 6 bits.
TEST(GifReader, InteropWithNetpbm) {
  if (!netpbm::installed("pamtogif") || !netpbm::installed("giftopnm"))
    GTEST_SKIP() << "netpbm (pamtogif, giftopnm) is not installed";
  const test_pc::TempDir dir;
  netpbm::Ppm source{97, 61, {}};
  for (unsigned y = 0; y < source.height; ++y)
    for (unsigned x = 0; x < source.width; ++x) {
      // The value runs from 0 to 199 and fixes the colour, which keeps the image within the 256
      // entries a GIF map can hold, so no colours need merging.
      const unsigned c = (x / 3 + y * 7) % 200;  // 200 colours
      source.rgb.insert(source.rgb.end(),
                        {std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(c * 5)});
    }
  netpbm::write_ppm(dir.file("in.ppm"), source);
  for (const char* options : {"", "-interlace"}) {
    SCOPED_TRACE(options);
    ASSERT_TRUE(netpbm::run("pamtogif " + std::string(options) + " " + dir.file("in.ppm") + " > " +
                            dir.file("t.gif") + " 2>/dev/null"));
    ASSERT_TRUE(netpbm::run("giftopnm " + dir.file("t.gif") + " > " + dir.file("back.ppm") +
                            " 2>/dev/null"));
    const netpbm::Ppm back = netpbm::read_ppm(dir.file("back.ppm"));
    // The sizes must agree before the loop below indexes both images by the same pixel number.
    ASSERT_EQ(back.rgb.size(), source.rgb.size());
    const std::string gif = dir.read("t.gif");
    const Loaded l = load(Bytes(gif.begin(), gif.end()));
    ASSERT_FALSE(l.failed);
    ASSERT_TRUE(l.has_palette);
    ASSERT_EQ(l.width, source.width);
    const Bytes pixels = top_down(l);
    // Colours are compared instead of pixel values because the encoder may order its map as it
    // likes. The 1 in the palette index steps over the kind byte. Channels are counted, so one
    // wrong pixel adds up to three.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i)
      for (int k = 0; k < 3; ++k)
        if (l.palette[1 + 3 * pixels[i] + k] != (back.rgb[3 * i + k] >> 2)) ++differing;
    EXPECT_EQ(differing, 0u);
  }
}

}  // namespace
