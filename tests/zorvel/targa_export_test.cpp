// The Targa export on pictures made from plane bytes: whole files against the
// published colour tables and a reference reader that knows only the Picture layout.
#include "zorvel/targa_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/zorvel/zorvel_fixture.h"
#include "zorvel/zorvel_data.h"
#include "zorvel/zorvel_driver.h"

namespace {

using namespace zorvel_test;

std::vector<std::uint16_t> standard() { return {standard_colours, standard_colours + 16}; }
std::vector<std::uint16_t> defaults_256() {
  std::vector<std::uint16_t> t;
  for (unsigned i = 0; i < 256; ++i) t.push_back(default_256(i));
  return t;
}

TEST(TargaExport, HeaderOf320By200) {
  PictureSource s{320, 200, 3, 0, {Bytes(120 * 200, 0)}, -1, {}};
  const std::string file = export_source(s).file;
  ASSERT_EQ(file.size(), 18u + 2u * 320 * 200);
  EXPECT_EQ(file.substr(0, 18), std::string("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                            "\x40\x01\xC8\x00\x10\x00",
                                            18));
}

TEST(TargaExport, OneBlackPixelIsATwentyByteFile) {
  const ExportRun r = export_source({1, 1, 1, 0, {{0x00}}, -1, {}});
  EXPECT_EQ(r.status, zorvel::export_status::ok);
  EXPECT_EQ(r.file, targa_file(1, 1, {0x0000}));
  EXPECT_EQ(r.file.size(), 20u);
}

TEST(TargaExport, TwoColoursEightPixelsAByteLeftmostFirst) {
  // A 9-pixel row 0x80 0x80: white, seven black, white; the palette is not used.
  EXPECT_EQ(export_source({9, 1, 1, 0, {{0x80, 0x80}}, 4, Bytes(768, 0)}).file,
            targa_file(9, 1, {0x7FFF, 0, 0, 0, 0, 0, 0, 0, 0x7FFF}));
  // Several rows and the padding bits of each row's last byte, which are not pixels.
  PictureSource s{13, 3, 1, 0, {{0xA5, 0xFF, 0x00, 0x07, 0x3C, 0xE3}}, -1, {}};
  EXPECT_EQ(export_source(s).file, expected_file(s, {0x0000, 0x7FFF}));
}

// Pixels of a layout no colour rule covers: no bits, more than 8 bits a pixel in any
// layout but 8 bits in 3 or 4 planes. The export says so and writes nothing.
TEST(TargaExport, LayoutsWithoutAWayOfColouringWriteNothing) {
  for (auto [bits, extra] : {std::pair{0, 0},
                             {0, 3},
                             {8, 1},
                             {4, 2},
                             {1, 8},
                             {2, 4},
                             {4, 3},
                             {8, 4},
                             {16, 0},
                             {9, 0},
                             {3, 3}}) {
    SCOPED_TRACE(testing::Message() << bits << " bits, " << extra + 1 << " planes");
    EXPECT_FALSE(
        zorvel::has_colouring(static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(extra)));
    PictureSource s{4,  2, static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(extra), {},
                    -1, {}};
    s.planes.assign(extra + 1, Bytes(std::max<std::uint32_t>(row_bytes(s), 1) * 2, 0x5A));
    const ExportRun r = export_source(s);
    EXPECT_EQ(r.status, zorvel::export_status::no_colouring);
    EXPECT_EQ(r.file, "");
  }
  for (auto [bits, extra] :
       {std::pair{1, 0}, {3, 0}, {1, 2}, {7, 0}, {1, 7}, {8, 0}, {8, 2}, {8, 3}})
    EXPECT_TRUE(
        zorvel::has_colouring(static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(extra)))
        << bits << " bits, " << extra + 1 << " planes";
}

// 8 colours take the 16-colour rules (kind 3 or 5, else the standard colours), 32 to
// 128 colours the 256-colour ones (kind 4, else the default palette), packed or in
// planes, each pixel value as the Picture layout stores it: fields of 3, 5, 6 or 7
// bits run on from byte to byte, not 8 >> floor(log2 bits) of them to a byte as the
// drawing target would take them.
TEST(TargaExport, EightAndThirtyTwoToOneHundredTwentyEightColours) {
  Bytes rgb16(48), ega(16), rgb256(768);
  for (unsigned i = 0; i < 48; ++i) rgb16[i] = static_cast<std::uint8_t>((i * 5 + 3) % 64);
  for (unsigned i = 0; i < 16; ++i) ega[i] = static_cast<std::uint8_t>((i * 11 + 1) % 64);
  for (unsigned i = 0; i < 768; ++i) rgb256[i] = static_cast<std::uint8_t>((i * 7 + i / 5) % 64);
  std::vector<std::uint16_t> from_rgb16, from_ega, from_rgb256;
  for (unsigned i = 0; i < 16; ++i) {
    from_rgb16.push_back(rgb6(rgb16[3 * i], rgb16[3 * i + 1], rgb16[3 * i + 2]));
    from_ega.push_back(ega_colour(ega[i]));
  }
  for (unsigned i = 0; i < 256; ++i)
    from_rgb256.push_back(rgb6(rgb256[3 * i], rgb256[3 * i + 1], rgb256[3 * i + 2]));

  struct Case {
    const char* what;
    int kind;
    Bytes payload;
    std::vector<std::uint16_t> colours;
  };
  const std::vector<Case> eight{
      {"no palette", -1, {}, standard()},
      {"kind 5", 5, rgb16, from_rgb16},
      {"kind 3", 3, ega, from_ega},
      {"kind 4 is not for 8 colours", 4, rgb256, standard()},
      {"short kind 5", 5, Bytes(rgb16.begin(), rgb16.begin() + 40), standard()}};
  const std::vector<Case> up_to_128{{"no palette", -1, {}, defaults_256()},
                                    {"kind 4", 4, rgb256, from_rgb256},
                                    {"kind 5 is not for 32 to 128", 5, rgb16, defaults_256()}};
  struct Layout {
    std::uint8_t bits, extra;
  };
  const std::vector<Layout> eight_layouts{{3, 0}, {1, 2}};
  const std::vector<Layout> more_layouts{{5, 0}, {6, 0}, {7, 0}, {1, 4}, {1, 6},
                                         {2, 2}, {3, 1}, {2, 3}, {1, 5}};
  for (const auto& [cases, layouts] :
       {std::pair{&eight, &eight_layouts}, {&up_to_128, &more_layouts}})
    for (const Layout& layout : *layouts)
      for (const Case& c : *cases) {
        SCOPED_TRACE(testing::Message()
                     << int{layout.bits} << " bits, " << layout.extra + 1 << " planes, " << c.what);
        PictureSource s{21, 3, layout.bits, layout.extra, {}, c.kind, c.payload};
        // Plane bytes of every value, so that each field of each pixel varies.
        s.planes.assign(layout.extra + 1u, Bytes(row_bytes(s) * 3));
        for (unsigned k = 0; k <= layout.extra; ++k)
          for (std::size_t i = 0; i < s.planes[k].size(); ++i)
            s.planes[k][i] = static_cast<std::uint8_t>(i * 37 + k * 101 + (i >> 2) * 13);
        const ExportRun r = export_source(s);
        EXPECT_EQ(r.status, zorvel::export_status::ok);
        EXPECT_EQ(r.file, expected_file(s, c.colours));
      }
}

// 8 bits in 3 planes (and 4, the fourth ignored): red, green, blue from planes 0 to 2,
// each component c as min(((c >> 2) + 1) >> 1, 31), the rounding of a palette entry.
TEST(TargaExport, DirectColourFromThreeOrFourPlanes) {
  auto five = [](unsigned c) { return std::min((((c >> 2) + 1) >> 1), 31u); };
  // The edges of the rounding: 0, 3 | 4, 11 | 12, 243 | 244, 250 to 255.
  EXPECT_EQ(zorvel::direct_component_5_bits(0), 0);
  EXPECT_EQ(zorvel::direct_component_5_bits(3), 0);
  EXPECT_EQ(zorvel::direct_component_5_bits(4), 1);
  EXPECT_EQ(zorvel::direct_component_5_bits(11), 1);
  EXPECT_EQ(zorvel::direct_component_5_bits(12), 2);
  EXPECT_EQ(zorvel::direct_component_5_bits(243), 30);
  EXPECT_EQ(zorvel::direct_component_5_bits(244), 31);
  for (unsigned c = 250; c < 256; ++c) EXPECT_EQ(zorvel::direct_component_5_bits(c), 31) << c;

  const Bytes edges{0, 3, 4, 11, 12, 243, 244, 250, 251, 252, 253, 254, 255, 128, 127, 1};
  for (const std::uint8_t extra : {2, 3}) {
    SCOPED_TRACE(extra + 1);
    PictureSource s{16, 3, 8, extra, std::vector<Bytes>(extra + 1u, Bytes(48)), -1, {}};
    std::vector<std::uint16_t> pixels;
    for (unsigned y = 0; y < 3; ++y)
      for (unsigned x = 0; x < 16; ++x) {
        const unsigned i = y * 16 + x;
        const std::uint8_t r = edges[x], g = edges[(x + 5 * y + 3) % 16],
                           b = edges[(x * 3 + y + 7) % 16];
        s.planes[0][i] = r, s.planes[1][i] = g, s.planes[2][i] = b;
        if (extra == 3) s.planes[3][i] = static_cast<std::uint8_t>(0xFF - i);
        pixels.push_back(static_cast<std::uint16_t>(five(r) << 10 | five(g) << 5 | five(b)));
      }
    const ExportRun r = export_source(s);
    EXPECT_EQ(r.status, zorvel::export_status::ok);
    EXPECT_EQ(r.file, targa_file(16, 3, pixels));
  }
  // A palette block plays no part.
  PictureSource grey{2, 1, 8, 2, {{0, 255}, {0, 255}, {0, 255}}, 4, Bytes(768, 9)};
  EXPECT_EQ(export_source(grey).file, targa_file(2, 1, {0x0000, 0x7FFF}));
}

// The same picture as 256 colours and as direct colour gives the same file: each
// entry (r, g, b) of 8-bit components is (r >> 2, g >> 2, b >> 2) in a 256-colour
// palette, and the direct rule rounds c as that entry's component.
TEST(TargaExport, DirectColourMatchesTheTwoFiftySixColourForm) {
  Bytes palette(768), rgb8(768);
  for (unsigned i = 0; i < 768; ++i) {
    rgb8[i] = static_cast<std::uint8_t>(i * 89 + i / 3);
    palette[i] = static_cast<std::uint8_t>(rgb8[i] >> 2);
  }
  PictureSource indexed{32, 8, 8, 0, {Bytes(256)}, 4, palette};
  PictureSource direct{32, 8, 8, 2, std::vector<Bytes>(3, Bytes(256)), -1, {}};
  for (unsigned i = 0; i < 256; ++i) {
    const unsigned v = (i * 31) % 256;
    indexed.planes[0][i] = static_cast<std::uint8_t>(v);
    for (unsigned k = 0; k < 3; ++k) direct.planes[k][i] = rgb8[3 * v + k];
  }
  const std::string a = export_source(indexed).file, b = export_source(direct).file;
  ASSERT_EQ(a.size(), 18u + 2u * 256u);
  EXPECT_TRUE(a == b);
}

struct PaletteCase {
  const char* name;
  int kind;
  Bytes payload;
  std::vector<std::uint16_t> colours;
};

TEST(TargaExport, FourColoursCgaPalettes) {
  const std::vector<PaletteCase> cases{
      {"no palette", -1, {}, {0x0000, 0x02B5, 0x5400, 0x56B5}},
      {"palette 4, background 1", 1, {4, 1}, {0x0015, 0x2BEA, 0x7D4A, 0x7FEA}},
      {"palette 0, background 8", 1, {0, 8}, {0x294A, 0x02B5, 0x5415, 0x56B5}},
      {"palette 1", 1, {1, 0}, {0x0000, 0x02A0, 0x5400, 0x5540}},
      {"palette 3", 1, {3, 0}, {0x0000, 0x2BFF, 0x7D5F, 0x7FFF}},
      {"palette 5", 1, {5, 15}, {0x7FFF, 0x2BFF, 0x7D4A, 0x7FFF}},
      // Out of the tables: a palette number above 5 shows palette 2, the background
      // keeps the four bits the colour register holds.
      {"palette 6, background 17", 1, {6, 17}, {0x0015, 0x02B5, 0x5400, 0x56B5}},
      {"palette 255, background 0xF4", 1, {255, 0xF4}, {0x5400, 0x02B5, 0x5400, 0x56B5}},
      // A block shorter than its payload is no palette; other kinds are not used.
      {"short kind 1", 1, {4}, {0x0000, 0x02B5, 0x5400, 0x56B5}},
      {"kind 3", 3, Bytes(16, 63), {0x0000, 0x02B5, 0x5400, 0x56B5}},
  };
  for (const PaletteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Packed 2 bits and two planes of 1 bit are both 4 colours.
    for (auto [bits, extra] : {std::pair{2, 0}, {1, 1}}) {
      PictureSource s{
          4,
          2,
          static_cast<std::uint8_t>(bits),
          static_cast<std::uint8_t>(extra),
          planes_for(4, 2, bits, extra, [](unsigned x, unsigned y) { return (x + y) % 4; }),
          c.kind,
          c.payload};
      EXPECT_EQ(export_source(s).file, expected_file(s, c.colours));
    }
  }
}

TEST(TargaExport, SixteenColourPalettes) {
  Bytes rgb(48, 0);
  for (unsigned i = 0; i < 16; ++i) {
    rgb[3 * i] = static_cast<std::uint8_t>(4 * i);
    rgb[3 * i + 1] = static_cast<std::uint8_t>(63 - 4 * i);
    rgb[3 * i + 2] = static_cast<std::uint8_t>(i);
  }
  rgb[3] = 42, rgb[4] = 21, rgb[5] = 0;      // entry 1
  rgb[45] = 63, rgb[46] = 63, rgb[47] = 63;  // entry 15
  std::vector<std::uint16_t> from_rgb;
  for (unsigned i = 0; i < 16; ++i)
    from_rgb.push_back(rgb6(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]));
  ASSERT_EQ(from_rgb[1], 0x5560);
  ASSERT_EQ(from_rgb[15], 0x7FFF);

  Bytes ega{0, 20, 63, 7, 56, 1, 2, 3, 4, 5, 6, 8, 16, 32, 33, 62};
  std::vector<std::uint16_t> from_ega;
  for (std::uint8_t k : ega) from_ega.push_back(ega_colour(k));
  ASSERT_EQ(from_ega[1], 0x5540);
  // The register keeps six bits: 84 is 20, 127 is 63.
  Bytes ega_high = ega;
  ega_high[1] = 84, ega_high[2] = 127;

  const std::vector<PaletteCase> cases{
      {"no palette", -1, {}, standard()},
      {"kind 2", 2, Bytes(16, 9), standard()},
      {"kind 1", 1, {4, 1}, standard()},
      {"kind 3", 3, ega, from_ega},
      {"kind 3 above 63", 3, ega_high, from_ega},
      {"kind 5", 5, rgb, from_rgb},
      {"short kind 3", 3, Bytes(ega.begin(), ega.begin() + 14), standard()},
      {"short kind 5", 5, Bytes(rgb.begin(), rgb.begin() + 46), standard()},
  };
  for (const PaletteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Four planes of 1 bit (EGA), one packed plane of 4 bits, two planes of 2 bits.
    for (auto [bits, extra] : {std::pair{1, 3}, {4, 0}, {2, 1}}) {
      PictureSource s{
          9,
          2,
          static_cast<std::uint8_t>(bits),
          static_cast<std::uint8_t>(extra),
          planes_for(9, 2, bits, extra, [](unsigned x, unsigned y) { return (x + 9 * y) % 16; }),
          c.kind,
          c.payload};
      EXPECT_EQ(export_source(s).file, expected_file(s, c.colours));
    }
  }
}

TEST(TargaExport, TwoFiftySixColours) {
  PictureSource s{4, 1, 8, 0, {{15, 64, 127, 255}}, -1, {}};
  EXPECT_EQ(export_source(s).file, targa_file(4, 1, {0x7FFF, 0x0000, 0x7C00, 0x001F}));

  Bytes rgb(768);
  std::vector<std::uint16_t> colours;
  for (unsigned i = 0; i < 768; ++i) rgb[i] = static_cast<std::uint8_t>((i * 7) % 64);
  rgb[0] = 255;  // out of range still caps at 31
  for (unsigned i = 0; i < 256; ++i)
    colours.push_back(rgb6(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]));
  ASSERT_EQ(colours[0] >> 10, 31);
  PictureSource all{
      16, 16, 8, 0, planes_for(16, 16, 8, 0, [](unsigned x, unsigned y) { return x + 16 * y; }),
      4,  rgb};
  EXPECT_EQ(export_source(all).file, expected_file(all, colours));
  // Kind 5 is a 16-colour palette and a short kind 4 no palette: the defaults show.
  all.palette_kind = 5;
  all.payload = Bytes(rgb.begin(), rgb.begin() + 48);
  EXPECT_EQ(export_source(all).file, expected_file(all, defaults_256()));
  all.palette_kind = 4;
  all.payload = Bytes(rgb.begin(), rgb.begin() + 767);
  EXPECT_EQ(export_source(all).file, expected_file(all, defaults_256()));
}

TEST(TargaExport, TwoFiftySixColoursSpreadOverPlanesAreReadAsPlanes) {
  // Eight planes of 1 bit and two of 4 bits: value bits from every plane, not bytes of
  // plane 0 (which would run on into the next planes).
  for (auto [bits, extra] : {std::pair{1, 7}, {4, 1}, {2, 3}}) {
    SCOPED_TRACE(bits);
    PictureSource s{19,
                    3,
                    static_cast<std::uint8_t>(bits),
                    static_cast<std::uint8_t>(extra),
                    planes_for(19, 3, bits, extra,
                               [](unsigned x, unsigned y) { return (x * 37 + y * 91) % 256; }),
                    -1,
                    {}};
    EXPECT_EQ(export_source(s).file, expected_file(s, defaults_256()));
  }
}

// Planes larger than 64 KB are read through their full offsets, and rows wider than
// one row buffer go out in pieces with the same bytes.
TEST(TargaExport, PlanesPastSixtyFourKilobytesAndVeryWideRows) {
  struct Big {
    std::uint16_t width, height;
    std::uint8_t bits, extra;
    std::vector<std::uint16_t> colours;
  };
  const std::vector<Big> cases{
      {2048, 300, 1, 0, {0x0000, 0x7FFF}},  // 76,800-byte plane
      {320, 250, 8, 0, defaults_256()},     // 80,000 bytes
      {1024, 520, 1, 3, standard()},        // 66,560-byte planes
      {1280, 420, 2, 0, {0x0000, 0x02B5, 0x5400, 0x56B5}},
      {9000, 3, 1, 0, {0x0000, 0x7FFF}},  // rows in pieces
      {8203, 2, 8, 0, defaults_256()},
      {8197, 2, 1, 3, standard()},
      {300, 250, 8, 2, {}},  // direct colour, planes of 75,000 bytes
      {8203, 2, 8, 3, {}},
  };
  for (const Big& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    PictureSource s{
        c.width,
        c.height,
        c.bits,
        c.extra,
        planes_for(c.width, c.height, c.bits, c.extra,
                   [](unsigned x, unsigned y) { return (x * 7 + y * 13 + (x >> 5) * y) & 0xFF; }),
        -1,
        {}};
    for (Bytes& plane : s.planes) ASSERT_FALSE(plane.empty());
    if (c.colours.empty()) {  // direct colour: every plane of its own bytes
      for (std::size_t k = 0; k < s.planes.size(); ++k)
        for (std::size_t i = 0; i < s.planes[k].size(); ++i)
          s.planes[k][i] = static_cast<std::uint8_t>(i * 7 + k * 53 + i / 1000);
    }
    const ExportRun r = export_source(s);
    EXPECT_EQ(r.status, zorvel::export_status::ok);
    std::string expected;
    if (c.colours.empty()) {
      auto five = [](unsigned v) { return std::min((((v >> 2) + 1) >> 1), 31u); };
      std::vector<std::uint16_t> pixels;
      for (std::uint32_t i = 0; i < std::uint32_t{c.width} * c.height; ++i)
        pixels.push_back(static_cast<std::uint16_t>(
            five(s.planes[0][i]) << 10 | five(s.planes[1][i]) << 5 | five(s.planes[2][i])));
      expected = targa_file(c.width, c.height, pixels);
    } else {
      expected = expected_file(s, c.colours);
    }
    ASSERT_EQ(r.file.size(), expected.size());
    EXPECT_TRUE(r.file == expected);
  }
}

TEST(TargaExport, TooWideForTheDrawingTargetIsRefused) {
  // The clip window is signed 16-bit: a 16-colour row of 40,000 pixels cannot be read.
  PictureSource s{40000, 1, 1, 3, std::vector<Bytes>(4, Bytes(5000, 0xFF)), -1, {}};
  EXPECT_EQ(export_source(s).status, zorvel::export_status::too_large);
  // A 2-colour or 256-colour one of that width is read straight from its plane.
  PictureSource mono{40000, 1, 1, 0, {Bytes(5000, 0xFF)}, -1, {}};
  const ExportRun r = export_source(mono);
  EXPECT_EQ(r.status, zorvel::export_status::ok);
  EXPECT_EQ(r.file, targa_file(40000, 1, std::vector<std::uint16_t>(40000, 0x7FFF)));
}

TEST(TargaExport, AShortWriteIsReported) {
  PictureSource s{64, 64, 8, 0, {Bytes(64 * 64, 9)}, -1, {}};
  for (std::int64_t room : {0, 10, 18, 18 + 128 * 10 + 5}) {
    SCOPED_TRACE(room);
    test_pc::TestPc pc;
    pc.profile.disk_space = room;
    EXPECT_EQ(export_source(s, pc).status, zorvel::export_status::write_failed);
  }
  test_pc::TestPc pc;
  pc.profile.disk_space = 18 + 2 * 64 * 64;
  EXPECT_EQ(export_source(s, pc).status, zorvel::export_status::ok);
}

TEST(ZorvelData, BuiltInTablesAsPublished) {
  test_pc::TestPc pc;
  pc.data = zorvel::program_data();
  pc.run([] {
    const zorvel::ZorvelInit& t = zorvel::tables();
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(t.standard_colours[i], standard_colours[i]) << i;
    EXPECT_EQ(t.ega_colours[20], (21u << 10) | (10u << 5));
    EXPECT_EQ(t.ega_colours[63], 0x7FFF);
    for (unsigned k = 0; k < 64; ++k) EXPECT_EQ(t.ega_colours[k], ega_colour(k)) << k;
    EXPECT_EQ(zorvel::component_5_bits(0), 0);
    EXPECT_EQ(zorvel::component_5_bits(2), 1);
    EXPECT_EQ(zorvel::component_5_bits(21), 11);
    EXPECT_EQ(zorvel::component_5_bits(42), 21);
    EXPECT_EQ(zorvel::component_5_bits(62), 31);
    EXPECT_EQ(zorvel::component_5_bits(63), 31);
    EXPECT_EQ(zorvel::component_5_bits(255), 31);
  });
}

}  // namespace
