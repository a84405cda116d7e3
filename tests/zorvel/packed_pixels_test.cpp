// Pixels of 3, 5, 6 or 7 bits a plane, as PCX, Vendal and block pictures store them:
// the bits of a row run on from byte to byte, most significant first, and each row
// starts on a byte of its own. Such a picture must convert to the same Targa file as
// the same pixel values stored 4 bits a pixel (8 colours) or 8 bits (32 to 128), read
// and converted whole by the program.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "samples/sample_block.h"
#include "samples/sample_pcx.h"
#include "samples/sample_planes.h"
#include "samples/sample_vendal.h"
#include "tests/support/heap_check.h"
#include "tests/support/test_pc.h"
#include "tests/zorvel/zorvel_fixture.h"
#include "zorvel/zorvel_driver.h"

namespace {

using namespace zorvel_test;

const std::string banner = "ZORVEL 1.0\r\n";
const std::string time_line = "\r\n\t00:00:00.000 execution time.\r\n";

std::string as_string(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

enum class Format { pcx, vendal, vendal_blocks, block, block_packed };

const char* format_name(Format f) {
  switch (f) {
    case Format::pcx:
      return "PCX";
    case Format::vendal:
      return "Vendal";
    case Format::vendal_blocks:
      return "Vendal, packed blocks";
    case Format::block:
      return "block picture";
    default:
      return "block picture, packed";
  }
}

const char* extension(Format f) {
  return f == Format::pcx                                    ? ".pcx"
         : f == Format::vendal || f == Format::vendal_blocks ? ".pic"
                                                             : ".blk";
}

struct Drawn {
  std::uint16_t width, height;
  std::uint8_t bits, planes;
  unsigned colours;  // 2 to the power bits x planes: the values are below it
};

// Every value of the picture's colours, neighbours apart, rows shifted.
unsigned value_at(const Drawn& p, unsigned x, unsigned y) {
  return (x * 29 + y * 13 + x / 4) % p.colours;
}

// The palette the file carries, the same for the packed picture and its reference: a
// 16-colour one for 8 colours, a 256-colour one (or the default, which is all a PCX of
// 32 to 128 colours takes) for more.
samples::Bytes vendal_palette(unsigned colours) {
  samples::Bytes b(colours <= 16 ? 48 : 768);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((i * 7 + i / 5) % 64);
  return b;
}

std::array<std::uint8_t, 48> pcx_map(unsigned colours) {
  if (colours <= 16) return sample_pcx::sample_map();
  // An 8-bit PCX puts the header's map over the default palette's first 16 entries;
  // these are those entries, so that the whole palette is the default one.
  std::array<std::uint8_t, 48> m{};
  for (unsigned i = 0; i < 16; ++i)
    for (unsigned c = 0; c < 3; ++c)
      m[3 * i + c] = static_cast<std::uint8_t>(4 * default_16_rgb6[i][c]);
  return m;
}

// The file of picture p, its values stored `bits` bits a pixel in `planes` planes.
std::string file_of(Format f, const Drawn& p, std::uint8_t bits, std::uint8_t planes) {
  if (f == Format::pcx) {
    std::vector<std::uint8_t> pixels;
    for (unsigned y = 0; y < p.height; ++y)
      for (unsigned x = 0; x < p.width; ++x)
        pixels.push_back(static_cast<std::uint8_t>(value_at(p, x, y)));
    sample_pcx::Pcx pcx;
    pcx.width = p.width;
    pcx.height = p.height;
    pcx.bits = bits;
    pcx.planes = planes;
    pcx.bytes_per_line = sample_pcx::default_bytes_per_line(p.width, bits);
    pcx.colour_map = pcx_map(p.colours);
    pcx.lines = sample_pcx::scan_lines(pixels, p.width, p.height, bits, planes, pcx.bytes_per_line);
    return as_string(sample_pcx::encode(pcx));
  }
  const auto planes_bytes = samples::drawn_planes(
      p.width, p.height, bits, planes, [&](unsigned x, unsigned y) { return value_at(p, x, y); });
  const auto plane_info = static_cast<std::uint8_t>((planes - 1) << 4 | bits);
  if (f == Format::vendal || f == Format::vendal_blocks) {
    samples::VendalSample v;
    v.width = p.width;
    v.height = p.height;
    v.plane_info = plane_info;
    v.palette_type = p.colours <= 16 ? 5 : 4;
    v.palette = vendal_palette(p.colours);
    v.planes = planes_bytes;
    if (f == Format::vendal_blocks) v.block_bytes = 1000;
    return as_string(samples::vendal_file(v));
  }
  samples::Bytes all;
  for (const auto& plane : planes_bytes) samples::append(all, plane);
  const samples::BlockSample b{p.width, p.height, 0, 0, plane_info};
  return as_string(f == Format::block
                       ? samples::block_plain_file(b, all)
                       : samples::block_packed_file(b, samples::pack_stream(all, 0xC7)));
}

TEST(PackedPixels, SameTargaAsTheSameValuesInFourOrEightBits) {
  struct Layout {
    std::uint8_t bits, planes, reference_bits;
  };
  // 8 colours against 4 bits; 32, 64 and 128 against 8; and 3 bits in 2 planes, whose
  // planes run on alike, against 8.
  const Layout layouts[] = {{3, 1, 4}, {5, 1, 8}, {6, 1, 8}, {7, 1, 8}, {3, 2, 8}};
  // No row of these widths ends on a byte; 8,197 pixels are expanded in two pieces.
  const std::uint16_t widths[] = {1, 13, 37, 8197};
  const Format formats[] = {Format::pcx, Format::vendal, Format::vendal_blocks, Format::block,
                            Format::block_packed};
  for (const Format f : formats)
    for (const Layout& l : layouts)
      for (const std::uint16_t width : widths) {
        SCOPED_TRACE(testing::Message() << format_name(f) << ", " << int{l.bits} << " bits in "
                                        << int{l.planes} << " plane(s), width " << width);
        const std::uint16_t height = width > 1000 ? 2 : 3;
        const Drawn p{width, height, l.bits, l.planes, 1u << (l.bits * l.planes)};
        const std::string packed = std::string("packed") + extension(f);
        const std::string reference = std::string("wide") + extension(f);
        test_pc::TestPc pc;
        pc.dir.write(packed, file_of(f, p, l.bits, l.planes));
        pc.dir.write(reference, file_of(f, p, l.reference_bits, 1));
        pc.data = zorvel::program_data();
        const int code = pc.run_main(zorvel::zorvel_main, {packed, reference});
        EXPECT_EQ(code, 0);
        EXPECT_EQ(pc.console, banner + "Converting: " + packed + "\r\nConverting: " + reference +
                                  "\r\n" + time_line);
        const std::string want = pc.dir.read("wide.tga");
        ASSERT_EQ(want.size(), 18u + 2u * width * height);
        EXPECT_TRUE(pc.dir.read("packed.tga") == want);  // a mismatch would print 30 KB
        EXPECT_TRUE(heap_check::near_heap_intact(*pc.machine));
      }
}

// A 5-bit PCX of the values 16 and 17 (bytes 84 40), read with 2 pixels to a byte,
// showed the words 0840 18C0, the values 16 and 18; it shows 0840 1080, the default
// palette's entries 16 and 17, as an 8-bit PCX of those values does.
TEST(PackedPixels, FiveBitPcxOfSixteenAndSeventeen) {
  sample_pcx::Pcx pcx;
  pcx.width = 2;
  pcx.height = 1;
  pcx.bits = 5;
  pcx.bytes_per_line = 2;
  pcx.lines = {0x84, 0x40};
  test_pc::TestPc pc;
  pc.dir.write("five.pcx", as_string(sample_pcx::encode(pcx)));
  pc.data = zorvel::program_data();
  EXPECT_EQ(pc.run_main(zorvel::zorvel_main, {"/s", "five.pcx"}), 0);
  EXPECT_EQ(pc.dir.read("five.tga"), targa_file(2, 1, {0x0840, 0x1080}));
  EXPECT_EQ(default_256(16), 0x0840);
  EXPECT_EQ(default_256(17), 0x1080);
}

}  // namespace
