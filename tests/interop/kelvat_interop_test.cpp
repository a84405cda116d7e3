// KELVAT on 16-bit Targa files that ffmpeg wrote (-pix_fmt rgb555le, uncompressed,
// top-left origin, a footer after the pixels). Each picture KELVAT writes is read back
// by ZORVEL, and every pixel of ZORVEL's Targa file is compared with what the convert
// table makes of the source pixel: the palette entry of the picture's index for it,
// one index for each source colour. Where every colour has an entry of its own
// (combining off and few colours, or the EGA's colours in mode G) that entry is the
// source colour itself. Rows are compared in the order the files store them: KELVAT
// takes a source's rows as stored, whatever its descriptor says.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "readers/vendal_reader.h"
#include "tests/interop/tools.h"
#include "tests/readers/load_helpers.h"
#include "tests/sweep/program_runs.h"
#include "tests/sweep/sweep_checks.h"

namespace {

using interop::Ppm;

// A colour of 5-bit components as the 8-bit components that convert back exactly
// (ffmpeg is told not to dither).
std::uint32_t exact(unsigned r, unsigned g, unsigned b) { return (r << 19) | (g << 11) | (b << 3); }

struct Case {
  std::string name;
  std::vector<std::string> switches;
  Ppm source;
  bool every_colour_kept;  // each source colour is its own palette entry
};

std::vector<Case> cases() {
  static const unsigned ega[4] = {0, 10, 21, 31};
  return {
      {"mode_l_200_colours",
       {"/c:0"},
       interop::drawn(37, 23,
                      [](unsigned x, unsigned y) {
                        const unsigned k = (x + 37 * y) % 200;
                        return exact(k % 32, (k * 7) % 32, k / 7);
                      }),
       true},
      {"mode_m_16_colours",
       {"/v:m", "/c:0"},
       interop::drawn(29, 17,
                      [](unsigned x, unsigned y) {
                        const unsigned k = (x / 2 + y) % 16;
                        return exact(k * 2, 31 - k, (k * 5) % 32);
                      }),
       true},
      {"mode_g_ega_colours",
       {"/v:g"},
       interop::drawn(21, 15,
                      [](unsigned x, unsigned y) {
                        const unsigned k = (x + y * 3) % 12;  // 12 of the EGA's 64 colours
                        return exact(ega[k % 4], ega[(k / 4) % 4], ega[(k * 3) % 4]);
                      }),
       true},
      {"mode_l_gradient_combined",
       {},
       interop::drawn(64, 48,
                      [](unsigned x, unsigned y) {
                        return ((x * 4) << 16) | ((y * 5) << 8) | ((x * y) % 256);
                      }),
       false},
  };
}

// The 5-bit colour a palette block gives index i, through ZORVEL's rules.
std::uint16_t palette_colour(const reader_test::Bytes& palette, unsigned i) {
  auto five = [](unsigned c6) { return interop::five_from_six(c6); };
  if (palette[0] == 3) {  // EGA register values
    const unsigned v = palette[1 + i];
    auto part = [v](unsigned two_thirds, unsigned one_third) {
      return 21 * ((v >> two_thirds) & 1) + 10 * ((v >> one_third) & 1);
    };
    return static_cast<std::uint16_t>((part(2, 5) << 10) | (part(1, 4) << 5) | part(0, 3));
  }
  const std::uint8_t* rgb = &palette[1 + 3 * i];
  return static_cast<std::uint16_t>((five(rgb[0]) << 10) | (five(rgb[1]) << 5) | five(rgb[2]));
}

// The pixel values of a loaded picture, row 0 first: 8-bit, or 4 planes of 1 bit.
std::vector<unsigned> indices(const reader_test::Loaded& l) {
  std::vector<unsigned> out;
  const std::size_t row = (std::size_t{l.width} * l.bits + 7) / 8;
  for (std::size_t y = 0; y < l.height; ++y)
    for (std::size_t x = 0; x < l.width; ++x) {
      if (l.bits == 8) {
        out.push_back(l.planes[0][y * row + x]);
        continue;
      }
      unsigned v = 0;
      for (std::size_t k = 0; k <= l.extra_planes; ++k)
        v |= ((l.planes[k][y * row + x / 8] >> (7 - x % 8)) & 1u) << k;
      out.push_back(v);
    }
  return out;
}

class KelvatInterop : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KelvatInterop, FfmpegSourcesThroughKelvatAndBackThroughZorvel) {
  const Case c = cases()[GetParam()];
  const std::string kelvat = program_runs::program_path("kelvat");
  const std::string zorvel = program_runs::program_path("zorvel");
  if (kelvat.empty() || zorvel.empty()) GTEST_SKIP() << "no kelvat and zorvel beside the tests";
  if (!interop::installed("ffmpeg")) GTEST_SKIP() << "third-party tool missing: ffmpeg";

  sweep::CaseDir dir;
  netpbm::write_ppm(dir.file("src.ppm"), c.source);
  ASSERT_TRUE(interop::run_in(dir.path(),
                              "ffmpeg -nostdin -loglevel error -y -i src.ppm -sws_flags "
                              "neighbor+accurate_rnd -sws_dither none -pix_fmt rgb555le -rle 0 "
                              "src.tga"));
  const std::string source_bytes = program_runs::read_file(dir.file("src.tga"));
  const interop::TargaPixels source = interop::targa_pixels(source_bytes, true);
  ASSERT_EQ(source.width, c.source.width) << "ffmpeg did not write an uncompressed 16-bit file";

  std::vector<std::string> args = c.switches;
  args.push_back("src.tga");
  const program_runs::Run k = program_runs::run_binary(kelvat, dir.path(), args);
  ASSERT_EQ(k.exit_code, 0) << k.console;
  std::filesystem::rename(dir.file("src.pic"), dir.file("back.pic"));
  const program_runs::Run z = program_runs::run_binary(zorvel, dir.path(), {"back.pic"});
  ASSERT_EQ(z.exit_code, 0) << z.console;
  const std::string back_bytes = program_runs::read_file(dir.file("back.tga"));
  ASSERT_EQ(program_runs::targa_problem(back_bytes), "");
  const interop::TargaPixels back = interop::targa_pixels(back_bytes, true);
  ASSERT_EQ(back.width, source.width);
  ASSERT_EQ(back.height, source.height);

  const std::string pic = program_runs::read_file(dir.file("back.pic"));
  const reader_test::Loaded l =
      reader_test::load_bytes(reader_test::Bytes(pic.begin(), pic.end()),
                              [](std::uint16_t h) { return readers::load_vendal(h); });
  ASSERT_TRUE(l.returned && !l.failed && l.has_palette);
  const std::vector<unsigned> index = indices(l);

  std::map<std::uint16_t, unsigned> table;  // the convert table, as the pixels show it
  std::size_t wrong = 0, not_kept = 0, split = 0;
  for (std::size_t p = 0; p < source.colours.size(); ++p) {
    const std::uint16_t colour = source.colours[p];
    const auto [at, added] = table.emplace(colour, index[p]);
    split += !added && at->second != index[p];
    wrong += back.colours[p] != palette_colour(l.palette, index[p]);
    not_kept += back.colours[p] != colour;
  }
  EXPECT_EQ(split, 0u) << "a source colour given two palette indices";
  EXPECT_EQ(wrong, 0u) << "ZORVEL's pixels are not the palette's colours of the picture's indices";
  if (c.every_colour_kept) {
    std::set<std::uint16_t> drawn;
    for (std::size_t p = 0; p < c.source.rgb.size(); p += 3) {
      drawn.insert(static_cast<std::uint16_t>(interop::tga_colour(
          c.source.rgb[p] >> 3, c.source.rgb[p + 1] >> 3, c.source.rgb[p + 2] >> 3)));
    }
    ASSERT_EQ(table.size(), drawn.size()) << "ffmpeg changed the source's colours";
    EXPECT_EQ(not_kept, 0u) << "a colour with an entry of its own came back changed";
  } else {
    std::set<unsigned> used;
    for (const auto& [colour, i] : table) used.insert(i);
    EXPECT_LE(used.size(), 240u);
    EXPECT_GT(table.size(), 240u) << "the gradient should need combining";
  }
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, KelvatInterop, ::testing::Range<std::size_t>(0, 4),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return cases()[info.param].name;
                         });

}  // namespace
