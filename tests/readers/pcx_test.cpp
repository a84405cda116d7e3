// The PCX reader: any bits and planes landing in the Picture's planes bottom row
// first, the palettes it builds, the run coding's corners, the sliding window (one
// read per scan line), short and damaged files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/picture/picture.h"
#include "readers/pcx_reader.h"
#include "readers/reader_data.h"
#include "samples/sample_pcx.h"
#include "tests/readers/load_helpers.h"
#include "tests/support/netpbm.h"
#include "tests/support/test_pc.h"

namespace {

using reader_test::Bytes;
using reader_test::Loaded;
using sample_pcx::Pcx;

Loaded load(const Bytes& file, const reader_test::LoadOptions& o = {}) {
  return reader_test::load_bytes(file, readers::load_pcx, o);
}

Bytes pixels(std::uint16_t w, std::uint16_t h, unsigned colours, unsigned seed) {
  Bytes p(std::size_t{w} * h);
  for (std::size_t i = 0; i < p.size(); ++i)
    p[i] = static_cast<std::uint8_t>(((i / 7 + seed) * (i % 5 == 0 ? 13 : 1) + i / w) % colours);
  return p;
}

Pcx picture(std::uint16_t w, std::uint16_t h, std::uint8_t bits, std::uint8_t planes,
            std::uint16_t bytes_per_line = 0, unsigned seed = 1) {
  Pcx p;
  p.width = w;
  p.height = h;
  p.bits = bits;
  p.planes = planes;
  p.bytes_per_line = bytes_per_line ? bytes_per_line : sample_pcx::default_bytes_per_line(w, bits);
  p.colour_map = sample_pcx::sample_map();
  p.lines =
      sample_pcx::scan_lines(pixels(w, h, 1u << (bits * planes > 8 ? 8 : bits * planes), seed), w,
                             h, bits, planes, p.bytes_per_line);
  return p;
}

// What plane k of the Picture must hold: the file's lines bottom up, each plane's part
// cut to the row bytes the picture takes.
Bytes expected_plane(const Pcx& p, std::size_t k) {
  const std::size_t row = (std::size_t{p.width} * p.bits + 7) / 8;
  const std::size_t line = std::size_t{p.planes} * p.bytes_per_line;
  Bytes out;
  for (std::size_t m = 0; m < p.height; ++m) {
    const std::size_t file_line = p.height - 1 - m;
    const auto from =
        p.lines.begin() + static_cast<std::ptrdiff_t>(file_line * line + k * p.bytes_per_line);
    out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(row));
  }
  return out;
}

void expect_planes(const Loaded& l, const Pcx& p) {
  ASSERT_FALSE(l.failed) << "status " << l.status;
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.width, p.width);
  EXPECT_EQ(l.height, p.height);
  EXPECT_EQ(l.bits, p.bits);
  EXPECT_EQ(l.extra_planes, p.planes - 1);
  ASSERT_EQ(l.planes.size(), p.planes);
  for (std::size_t k = 0; k < p.planes; ++k) {
    SCOPED_TRACE(testing::Message() << "plane " << k);
    EXPECT_TRUE(l.planes[k] == expected_plane(p, k));
  }
  EXPECT_TRUE(l.memory_restored) << l.memory_report;
}

Bytes shifted_map(const Pcx& p) {
  Bytes m;
  for (std::uint8_t c : p.colour_map) m.push_back(static_cast<std::uint8_t>(c >> 2));
  return m;
}

TEST(PcxReader, SixteenColourPlanes) {
  // 1 bit in 4 planes, 640 by 350, 80 bytes per line: the file's first line is
  // Picture row 349 of every plane.
  const Pcx p = picture(640, 350, 1, 4, 80);
  const Loaded l = load(sample_pcx::encode(p));
  expect_planes(l, p);
  ASSERT_TRUE(l.has_palette);
  Bytes expected{5};
  const Bytes map = shifted_map(p);
  expected.insert(expected.end(), map.begin(), map.end());
  EXPECT_EQ(Bytes(l.palette.begin(), l.palette.begin() + 49), expected);
  EXPECT_EQ(reader_test::picture_row(l, 2, 349),
            Bytes(p.lines.begin() + 160, p.lines.begin() + 240));
}

// Every bits-and-planes layout lands as it is; the palette follows bits x planes.
TEST(PcxReader, BitsAndPlanes) {
  struct Case {
    std::uint16_t width, height;
    std::uint8_t bits, planes;
    std::uint16_t bytes_per_line;
    bool cross_planes;
    std::uint8_t palette_kind;  // 0: none
  };
  const Case cases[] = {
      {101, 9, 1, 1, 14, false, 0},    // R = 13: the 14th byte is padding, not copied
      {320, 200, 2, 1, 80, false, 0},  // 4 colours: no palette
      {77, 13, 2, 2, 0, false, 5},     // 16 colours in 2 planes of 2 bits
      {45, 11, 4, 1, 0, true, 5},      // 16 colours packed
      {33, 17, 3, 2, 0, true, 0},      // 6 bits per pixel, pixels straddling bytes
      {50, 20, 8, 3, 0, false, 0},     // 24-bit colour: three 8-bit planes, no palette
      {21, 6, 1, 3, 0, false, 5},      // 8 colours in 3 planes: the header's map
      {19, 5, 3, 1, 0, true, 5},       // 8 colours packed, 3 bits straddling bytes
      {640, 480, 8, 1, 640, true, 4},  // a plane of 307,200 bytes, past one segment
      {9, 3, 1, 8, 4, true, 4},        // 8 planes of 1 bit, runs across planes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bits " << int{c.bits}
                                    << " planes " << int{c.planes});
    Pcx p = picture(c.width, c.height, c.bits, c.planes, c.bytes_per_line, c.width);
    p.runs_cross_planes = c.cross_planes;
    // Padding bytes that hold something: they must not reach the picture.
    const std::size_t row = (std::size_t{c.width} * c.bits + 7) / 8;
    for (std::size_t at = 0; at < p.lines.size(); at += p.bytes_per_line)
      for (std::size_t i = row; i < p.bytes_per_line; ++i) p.lines[at + i] = 0xEE;
    const Loaded l = load(sample_pcx::encode(p));
    expect_planes(l, p);
    EXPECT_EQ(l.has_palette, c.palette_kind != 0);
    if (l.has_palette) {
      EXPECT_EQ(l.palette[0], c.palette_kind);
    }
  }
}

// The default 256-colour palette's entries 16 (3,3,0), 31 (63,63,0), 64 (0,0,0),
// 127 (63,0,0) and 255 (0,0,63), behind the header's 16 colours.
void expect_header_over_defaults(const Loaded& l, const Pcx& p) {
  ASSERT_TRUE(l.has_palette);
  ASSERT_GE(l.palette.size(), 1u + 768u);
  EXPECT_EQ(l.palette[0], 4);
  EXPECT_EQ(Bytes(l.palette.begin() + 1, l.palette.begin() + 49), shifted_map(p));
  auto entry = [&](int i) {
    return Bytes(l.palette.begin() + 1 + 3 * i, l.palette.begin() + 4 + 3 * i);
  };
  EXPECT_EQ(entry(16), (Bytes{3, 3, 0}));
  EXPECT_EQ(entry(31), (Bytes{63, 63, 0}));
  EXPECT_EQ(entry(64), (Bytes{0, 0, 0}));
  EXPECT_EQ(entry(127), (Bytes{63, 0, 0}));
  EXPECT_EQ(entry(255), (Bytes{0, 0, 63}));
}

// A palette block at the end of a version 5 file of one 8-bit plane (the marker 0x0C
// 769 bytes before the end, at least 128 + 769 bytes long) is the whole 256-colour
// palette, each byte shifted to 6 bits; any other 8-bit file keeps the header's 16
// colours over the default palette. The image data are read all the same.
TEST(PcxReader, TwoHundredFiftySixColourPaletteAtTheEnd) {
  Bytes entries(768);
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
  entries[0] = 0, entries[1] = 3, entries[2] = 4, entries[765] = 0xFF;  // 0, 0, 1 and 63
  struct Case {
    const char* what;
    std::uint8_t version, bits, planes, marker;
    bool from_end;
  };
  const Case cases[] = {
      {"version 5, marker 0x0C", 5, 8, 1, 0x0C, true},
      {"version 10, marker 0x0C", 10, 8, 1, 0x0C, true},
      {"version 4", 4, 8, 1, 0x0C, false},
      {"version 0", 0, 8, 1, 0x0C, false},
      {"marker 0x0B", 5, 8, 1, 0x0B, false},
      {"marker 0x0D", 5, 8, 1, 0x0D, false},
      {"marker 0x00", 5, 8, 1, 0x00, false},
      {"8 planes of 1 bit", 5, 1, 8, 0x0C, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pcx p = picture(16, 4, c.bits, c.planes);
    p.version = c.version;
    p.trailer.push_back(c.marker);
    p.trailer.insert(p.trailer.end(), entries.begin(), entries.end());
    const Loaded l = load(sample_pcx::encode(p));
    expect_planes(l, p);
    if (!c.from_end) {
      expect_header_over_defaults(l, p);
      continue;
    }
    ASSERT_TRUE(l.has_palette);
    ASSERT_GE(l.palette.size(), 1u + 768u);
    EXPECT_EQ(l.palette[0], 4);
    for (std::size_t i = 0; i < 768; ++i)
      ASSERT_EQ(l.palette[1 + i], entries[i] >> 2) << "byte " << i;
    EXPECT_EQ(Bytes(l.palette.begin() + 1, l.palette.begin() + 4), (Bytes{0, 0, 1}));
    EXPECT_EQ(l.palette[766], 63);
  }
  // No trailer at all: the last 769 bytes are image data.
  Pcx plain = picture(40, 30, 8, 1);
  ASSERT_GE(sample_pcx::encode(plain).size(), 128u + 769u);
  expect_header_over_defaults(load(sample_pcx::encode(plain)), plain);
}

// The file must hold the header and the whole block: 128 + 769 bytes is enough, one
// byte fewer is not, whatever the byte 769 bytes before the end holds. The image
// data are read from offset 128 on either way, as far as the lines want them.
TEST(PcxReader, PaletteAtTheEndNeedsRoomBehindTheHeader) {
  for (const std::size_t length : {std::size_t{897}, std::size_t{896}}) {
    SCOPED_TRACE(length);
    Pcx p = picture(16, 4, 8, 1);
    Bytes file = sample_pcx::encode(p);
    file.resize(128);
    file.resize(length, 0x24);
    file[length - 769] = 0x0C;
    const Loaded l = load(file);
    ASSERT_FALSE(l.failed);
    ASSERT_TRUE(l.has_palette);
    EXPECT_EQ(l.palette[0], 4);
    Bytes rows(64, 0x24);
    if (length == 897) rows[48] = 0x0C;  // the top line, the file's first, is row 3
    EXPECT_EQ(l.planes[0], rows);
    if (length == 897) {
      EXPECT_EQ(l.palette[1], 0x24 >> 2);
      EXPECT_EQ(l.palette[768], 0x24 >> 2);
    } else {
      expect_header_over_defaults(l, p);
    }
  }
}

// The reads of a file with its palette at the end: the header, the palette block,
// then one per scan line from the start of the image data, as without one.
TEST(PcxReader, PaletteAtTheEndCostsOneReadAndTwoSeeks) {
  Pcx p = picture(320, 20, 8, 1);
  p.trailer.push_back(0x0C);
  p.trailer.insert(p.trailer.end(), 768, 0x80);
  const Bytes file = sample_pcx::encode(p);
  test_pc::TestPc pc;
  pc.profile.record_dos_calls = true;
  pc.data = lib::ProgramData{{readers::readers_data.image()}};
  pc.dir.write("a.pcx", std::string(file.begin(), file.end()));
  std::vector<std::uint16_t> reads;
  std::size_t seeks = 0;
  pc.run([&] {
    const test_pc::NearString name("a.pcx");
    const std::uint16_t h = lib::file_open(name, "rb");
    const std::size_t from = lib::pc().dos_calls().size();
    lib::near_ptr picture = readers::load_pcx(h).picture;
    ASSERT_NE(picture, readers::load_failed);
    for (std::size_t i = from; i < lib::pc().dos_calls().size(); ++i) {
      const auto& call = lib::pc().dos_calls()[i];
      if (call.function == platform::DosFunction::read) reads.push_back(call.cx);
      if (call.function == platform::DosFunction::seek) ++seeks;
    }
    lib::picture_free(picture);
  });
  ASSERT_EQ(reads.size(), 2u + 20u);
  EXPECT_EQ(reads[0], 72);
  EXPECT_EQ(reads[1], 769);
  EXPECT_EQ(reads[2], 640);
  EXPECT_EQ(seeks, 3u);  // to the end, to the block, to the image data
}

Bytes header_only(std::uint16_t w, std::uint16_t h, std::uint8_t bits, std::uint8_t planes,
                  std::uint16_t bytes_per_line) {
  Pcx p;
  p.width = w;
  p.height = h;
  p.bits = bits;
  p.planes = planes;
  p.bytes_per_line = bytes_per_line;
  return sample_pcx::encode(p);
}

// Run coding corners, in hand-made lines of 4 bytes (1 bit, 1 plane, 32 pixels).
TEST(PcxReader, RunCoding) {
  struct Case {
    const char* what;
    Bytes data;
    Bytes plane;  // bottom row first
  };
  const Case cases[] = {
      {"a run of count 0 gives nothing",
       {0xC0, 0x55, 1, 2, 3, 4, 0xC4, 9},
       {9, 9, 9, 9, 1, 2, 3, 4}},
      {"a run past the line's end is cut there",
       {0xC6, 7, 0xC1, 0xC8, 5, 6, 0xC2, 1},
       {0xC8, 5, 6, 1, 7, 7, 7, 7}},
      {"literal bytes up to 0xBF",
       {0xBF, 0x80, 0x3F, 0, 0xC1, 0xFF, 0xC3, 0xD0},
       {0xFF, 0xD0, 0xD0, 0xD0, 0xBF, 0x80, 0x3F, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = header_only(32, 2, 1, 1, 4);
    file.insert(file.end(), c.data.begin(), c.data.end());
    const Loaded l = load(file);
    ASSERT_FALSE(l.failed);
    EXPECT_EQ(l.planes[0], c.plane);
  }
}

// One read per scan line, refilled with what the line before took.
TEST(PcxReader, OneReadPerLine) {
  const Pcx p = picture(640, 480, 1, 4, 80);
  const Bytes file = sample_pcx::encode(p);
  test_pc::TestPc pc;
  pc.profile.record_dos_calls = true;
  pc.data = lib::ProgramData{{readers::readers_data.image()}};
  pc.dir.write("a.pcx", std::string(file.begin(), file.end()));
  std::vector<std::uint16_t> reads;
  pc.run([&] {
    const test_pc::NearString name("a.pcx");
    const std::uint16_t h = lib::file_open(name, "rb");
    const std::size_t from = lib::pc().dos_calls().size();
    lib::near_ptr picture = readers::load_pcx(h).picture;
    ASSERT_NE(picture, readers::load_failed);
    for (std::size_t i = from; i < lib::pc().dos_calls().size(); ++i)
      if (lib::pc().dos_calls()[i].function == platform::DosFunction::read)
        reads.push_back(lib::pc().dos_calls()[i].cx);
    lib::picture_free(picture);
  });
  ASSERT_EQ(reads.size(), 1u + 480u);  // the header, then one per line
  EXPECT_EQ(reads[0], 72);
  EXPECT_EQ(reads[1], 640);  // the whole window of 2 x 320 bytes
  EXPECT_LT(reads[2], 640);  // then what the first line consumed
}

// A file that ends early is not a failure: what it does not hold is 0, never what
// the far block held before.
TEST(PcxReader, ShortFileRowsAreZero) {
  Pcx p = picture(40, 10, 1, 1, 6);
  Bytes file = sample_pcx::encode(p);
  // Lines of 6 bytes: keep the first three lines whole (unpacked they may be longer).
  Bytes head(file.begin(), file.begin() + 128);
  Bytes data;
  for (int line = 0; line < 3; ++line) {
    const Bytes e = sample_pcx::rle_encode({p.lines.data() + 6 * line, 6});
    data.insert(data.end(), e.begin(), e.end());
  }
  data.push_back(0x11);  // one byte of the fourth line
  head.insert(head.end(), data.begin(), data.end());
  const Loaded l = load(head);
  ASSERT_FALSE(l.failed);
  for (int m = 0; m < 10; ++m) {
    const int file_line = 9 - m;
    Bytes expected(5, 0);
    if (file_line < 3)
      expected.assign(p.lines.begin() + 6 * file_line, p.lines.begin() + 6 * file_line + 5);
    if (file_line == 3) expected[0] = 0x11;
    EXPECT_EQ(reader_test::picture_row(l, 0, m), expected) << "row " << m;
  }
  EXPECT_TRUE(l.memory_restored) << l.memory_report;
}

TEST(PcxReader, FailuresLeaveNothing) {
  struct Case {
    const char* what;
    Bytes file;
  };
  const Bytes whole = header_only(8, 1, 1, 1, 2);
  Bytes manufacturer = whole;
  manufacturer[0] = 0x0B;
  Bytes encoding = header_only(8, 1, 1, 1, 2);
  encoding[2] = 0;
  Bytes window_too_small = header_only(8, 1, 1, 1, 2);  // a window of 4 bytes
  for (int i = 0; i < 4; ++i) window_too_small.insert(window_too_small.end(), {0xC0, 0x00});
  Bytes no_bytes_per_line = header_only(8, 4, 8, 1, 8);
  no_bytes_per_line[66] = 0;  // the writer would fill in 0 itself
  no_bytes_per_line[67] = 0;
  const Case cases[] = {
      {"71 header bytes", Bytes(whole.begin(), whole.begin() + 71)},
      {"manufacturer 0x0B", manufacturer},
      {"encoding 0", encoding},
      {"no planes", header_only(8, 1, 1, 0, 2)},
      {"bytes per line below the row", header_only(101, 4, 1, 1, 12)},
      {"bytes per line 0", no_bytes_per_line},
      {"bits 9", header_only(8, 4, 9, 1, 10)},
      {"a line that needs more than the window", window_too_small},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded l = load(c.file);
    EXPECT_TRUE(l.returned);
    EXPECT_TRUE(l.failed);
    EXPECT_EQ(l.status, 1);
    EXPECT_TRUE(l.memory_restored) << l.memory_report;
  }
}

}  // namespace

namespace {

// A third-party encoder's 16-colour PCX read by us and by the tool's own decoder:
// every pixel's colour (its value from the planes, through our palette) is the tool's.
TEST(PcxReader, InteropWithNetpbm) {
  if (!netpbm::installed("ppmtopcx") || !netpbm::installed("pcxtoppm"))
    GTEST_SKIP() << "netpbm (ppmtopcx, pcxtoppm) is not installed";
  const test_pc::TempDir dir;
  netpbm::Ppm source{83, 29, {}};
  for (unsigned y = 0; y < source.height; ++y)
    for (unsigned x = 0; x < source.width; ++x) {
      const unsigned c = (x / 5 + y) % 16;
      source.rgb.insert(source.rgb.end(), {std::uint8_t(c * 16), std::uint8_t(c * 8 + 40),
                                           std::uint8_t(255 - c * 12)});
    }
  netpbm::write_ppm(dir.file("in.ppm"), source);
  ASSERT_TRUE(
      netpbm::run("ppmtopcx " + dir.file("in.ppm") + " > " + dir.file("t.pcx") + " 2>/dev/null"));
  ASSERT_TRUE(
      netpbm::run("pcxtoppm " + dir.file("t.pcx") + " > " + dir.file("back.ppm") + " 2>/dev/null"));
  const netpbm::Ppm back = netpbm::read_ppm(dir.file("back.ppm"));
  ASSERT_EQ(back.rgb.size(), source.rgb.size());
  const std::string pcx = dir.read("t.pcx");
  const Loaded l = load(Bytes(pcx.begin(), pcx.end()));
  ASSERT_FALSE(l.failed);
  ASSERT_EQ(l.bits * (l.extra_planes + 1), 4) << "the tool wrote another layout";
  ASSERT_TRUE(l.has_palette);
  const std::size_t row = (std::size_t{l.width} * l.bits + 7) / 8;
  std::size_t differing = 0;
  for (std::size_t y = 0; y < l.height; ++y)
    for (std::size_t x = 0; x < l.width; ++x) {
      unsigned value = 0;
      for (std::size_t k = 0; k <= l.extra_planes; ++k) {
        const std::size_t bit = x * l.bits;
        const std::uint8_t byte = l.planes[k][(l.height - 1 - y) * row + bit / 8];
        const unsigned v = (byte >> (8 - l.bits - bit % 8)) & ((1u << l.bits) - 1);
        value |= v << (k * l.bits);
      }
      for (int c = 0; c < 3; ++c)
        if (l.palette[1 + 3 * value + c] != (back.rgb[3 * (y * l.width + x) + c] >> 2)) ++differing;
    }
  EXPECT_EQ(differing, 0u);
}

}  // namespace
