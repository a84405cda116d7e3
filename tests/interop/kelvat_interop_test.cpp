// KELVAT on Targa files that today's tools write: ffmpeg's 16-bit files (-pix_fmt
// rgb555le, uncompressed, top-left origin, a footer after the pixels), and 24- and
// 32-bit files from ImageMagick (bottom-left) and ffmpeg (top-left). Each picture KELVAT
// writes is read back by ZORVEL, and every pixel of ZORVEL's Targa file is compared with
// what the convert table makes of the source pixel: the palette entry of the picture's
// index for it, one index for each source colour. Where every colour has an entry of
// its own (combining off and few colours, or the EGA's colours in mode G) that entry is
// the source colour itself, and ImageMagick's decode of ZORVEL's file shows the picture
// ImageMagick decodes from the source, the right way up, put through the PC's rounding.
// Pixels are compared top row first, as each file's descriptor has them.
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

// A picture's pixel values top row first (its row 0 is its bottom row).
std::vector<unsigned> top_row_first(const std::vector<unsigned>& bottom_first, std::size_t width,
                                    std::size_t height) {
  std::vector<unsigned> out;
  for (std::size_t y = height; y-- > 0;)
    out.insert(out.end(), bottom_first.data() + y * width, bottom_first.data() + (y + 1) * width);
  return out;
}

// ImageMagick's decode of a Targa file as 15-bit colours, top row first, each 8-bit
// component taken back to the 5 bits a 16-bit file holds; empty without ImageMagick.
std::vector<std::uint16_t> imagemagick_colours(const std::string& dir, const std::string& tga) {
  const std::string im = interop::imagemagick();
  // ImageMagick 6 keeps a Targa file's rows as stored and notes the origin as the
  // picture's orientation, which a PPM cannot carry: -auto-orient applies it.
  if (im.empty() || !interop::run_in(dir, im + " " + tga + " -auto-orient -depth 8 im.ppm"))
    return {};
  const Ppm p = netpbm::read_ppm(dir + "/im.ppm");
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i + 2 < p.rgb.size(); i += 3) {
    out.push_back(static_cast<std::uint16_t>(interop::tga_colour(
        interop::five_from_decoded(p.rgb[i]), interop::five_from_decoded(p.rgb[i + 1]),
        interop::five_from_decoded(p.rgb[i + 2]))));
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
  const interop::TargaPixels source = interop::targa_pixels(source_bytes);
  ASSERT_EQ(source.width, c.source.width) << "ffmpeg did not write an uncompressed 16-bit file";
  ASSERT_TRUE(source.top_first) << "ffmpeg wrote its rows bottom row first";

  std::vector<std::string> args = c.switches;
  args.push_back("src.tga");
  const program_runs::Run k = program_runs::run_binary(kelvat, dir.path(), args);
  ASSERT_EQ(k.exit_code, 0) << k.console;
  std::filesystem::rename(dir.file("src.pic"), dir.file("back.pic"));
  const program_runs::Run z = program_runs::run_binary(zorvel, dir.path(), {"back.pic"});
  ASSERT_EQ(z.exit_code, 0) << z.console;
  const std::string back_bytes = program_runs::read_file(dir.file("back.tga"));
  ASSERT_EQ(program_runs::targa_problem(back_bytes), "");
  const interop::TargaPixels back = interop::targa_pixels(back_bytes);
  ASSERT_EQ(back.width, source.width);
  ASSERT_EQ(back.height, source.height);

  const std::string pic = program_runs::read_file(dir.file("back.pic"));
  const reader_test::Loaded l =
      reader_test::load_bytes(reader_test::Bytes(pic.begin(), pic.end()),
                              [](std::uint16_t h) { return readers::load_vendal(h); });
  ASSERT_TRUE(l.returned && !l.failed && l.has_palette);
  const std::vector<unsigned> index = top_row_first(indices(l), l.width, l.height);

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
    // The drawn picture itself, as ImageMagick reads ZORVEL's file, the right way up.
    const std::vector<std::uint16_t> shown = imagemagick_colours(dir.path(), "back.tga");
    if (!shown.empty()) {
      std::size_t moved = 0;
      for (std::size_t p = 0; p < shown.size(); ++p) {
        const std::uint8_t* rgb = &c.source.rgb[3 * p];
        moved += shown[p] != interop::tga_colour(rgb[0] >> 3, rgb[1] >> 3, rgb[2] >> 3);
      }
      EXPECT_EQ(moved, 0u) << "ZORVEL's picture does not show the drawn one the right way up";
    }
  } else {
    std::set<unsigned> used;
    for (const auto& [colour, i] : table) used.insert(i);
    EXPECT_LE(used.size(), 240u);
    EXPECT_GT(table.size(), 240u) << "the gradient should need combining";
  }
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, KelvatInterop, ::testing::Range<std::size_t>(0, 4),
                         [](const ::testing::TestParamInfo<std::size_t>& param_info) {
                           return cases()[param_info.param].name;
                         });

// 180 colours whose 8-bit components lie anywhere within the PC's rounding steps, so
// that the rounding is tested, yet far enough apart that every colour keeps its own 5-bit
// colour and, with combining off, its own palette entry.
// With runs, each colour stands in runs of 6 pixels, so that run-length packing pays.
Ppm true_colour_picture(bool runs = false) {
  return interop::drawn(31, 19, [runs](unsigned x, unsigned y) {
    const unsigned k = runs ? (x / 6 + 6 * y) % 180 : (x + 31 * y) % 180;
    const unsigned r = (k % 12) * 21 + k % 5, g = (k / 12) * 17 + k % 4, b = (k * 37) % 256;
    return (r << 16) | (g << 8) | b;
  });
}

// A true-colour source through KELVAT (/c:0) and back through ZORVEL: "" when
// ImageMagick's decode of ZORVEL's file is, pixel for pixel, ImageMagick's decode of
// the source put through the PC's rounding; otherwise what is wrong.
std::string kept_through_kelvat_and_zorvel(const std::string& dir, const std::string& source) {
  const std::string kelvat = program_runs::program_path("kelvat");
  const std::string zorvel = program_runs::program_path("zorvel");
  const std::string im = interop::imagemagick();
  if (!interop::run_in(dir, im + " " + source + " -auto-orient -depth 8 source.ppm"))
    return "ImageMagick cannot read " + source;
  const Ppm decoded = netpbm::read_ppm(dir + "/source.ppm");
  std::vector<std::uint16_t> expected;
  for (std::size_t i = 0; i + 2 < decoded.rgb.size(); i += 3) {
    expected.push_back(static_cast<std::uint16_t>(interop::tga_colour(
        interop::five_from_eight(decoded.rgb[i]), interop::five_from_eight(decoded.rgb[i + 1]),
        interop::five_from_eight(decoded.rgb[i + 2]))));
  }
  const program_runs::Run k = program_runs::run_binary(kelvat, dir, {"/c:0", source});
  if (k.exit_code != 0) return "kelvat failed: " + k.console + k.errors;
  const std::string stem = source.substr(0, source.find('.'));
  std::filesystem::rename(dir + "/" + stem + ".pic", dir + "/back.pic");
  const program_runs::Run z = program_runs::run_binary(zorvel, dir, {"back.pic"});
  if (z.exit_code != 0) return "zorvel failed: " + z.console;
  const std::vector<std::uint16_t> shown = imagemagick_colours(dir, "back.tga");
  if (shown.size() != expected.size()) return "the picture has another size";
  std::size_t wrong = 0;
  for (std::size_t p = 0; p < shown.size(); ++p) wrong += shown[p] != expected[p];
  if (wrong != 0) return std::to_string(wrong) + " pixels differ from the source's decode";
  return "";
}

struct TrueColourCase {
  std::string name;
  std::string command;  // writes src.tga from src.ppm; "convert" is ImageMagick's
  unsigned depth;
  bool top_first;
};

std::vector<TrueColourCase> true_colour_cases() {
  const std::string ffmpeg = "ffmpeg -nostdin -loglevel error -y -i src.ppm ";
  return {
      {"imagemagick_24_bits_bottom_left", "convert src.ppm -type TrueColor -compress none src.tga",
       24, false},
      {"ffmpeg_24_bits_top_left", ffmpeg + "-pix_fmt bgr24 -rle 0 src.tga", 24, true},
      {"ffmpeg_32_bits_top_left", ffmpeg + "-pix_fmt bgra -rle 0 src.tga", 32, true},
  };
}

std::string with_imagemagick(std::string command, const std::string& im) {
  if (command.starts_with("convert ")) command.replace(0, 7, im);
  return command;
}

class KelvatTrueColourInterop : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KelvatTrueColourInterop, ToolSourcesThroughKelvatAndBackThroughZorvel) {
  const TrueColourCase c = true_colour_cases()[GetParam()];
  if (program_runs::program_path("kelvat").empty() || program_runs::program_path("zorvel").empty())
    GTEST_SKIP() << "no kelvat and zorvel beside the tests";
  const std::string im = interop::imagemagick();
  if (im.empty()) GTEST_SKIP() << "third-party tool missing: ImageMagick";
  if (c.command.starts_with("ffmpeg") && !interop::installed("ffmpeg"))
    GTEST_SKIP() << "third-party tool missing: ffmpeg";

  sweep::CaseDir dir;
  netpbm::write_ppm(dir.file("src.ppm"), true_colour_picture());
  ASSERT_TRUE(interop::run_in(dir.path(), with_imagemagick(c.command, im)));
  const std::string bytes = program_runs::read_file(dir.file("src.tga"));
  ASSERT_GE(bytes.size(), 18u);
  ASSERT_EQ(bytes[2], 2) << "not an uncompressed true-colour file";
  ASSERT_EQ(static_cast<unsigned>(static_cast<std::uint8_t>(bytes[16])), c.depth);
  ASSERT_EQ((bytes[17] & 0x20) != 0, c.top_first);
  EXPECT_EQ(kept_through_kelvat_and_zorvel(dir.path(), "src.tga"), "");
}

INSTANTIATE_TEST_SUITE_P(Tools, KelvatTrueColourInterop,
                         ::testing::Range<std::size_t>(0, true_colour_cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param_info) {
                           return true_colour_cases()[param_info.param].name;
                         });

// A run-length Targa file (ffmpeg's default) is refused, and the line on standard error
// names commands that really write a source KELVAT reads: each is run as it stands
// (with ImageMagick under its name here) and its file goes through KELVAT.
TEST(KelvatInteropHint, TheCommandsOfTheRefusalWriteReadableSources) {
  const std::string kelvat = program_runs::program_path("kelvat");
  if (kelvat.empty() || program_runs::program_path("zorvel").empty())
    GTEST_SKIP() << "no kelvat and zorvel beside the tests";
  const std::string im = interop::imagemagick();
  if (im.empty() || !interop::installed("ffmpeg"))
    GTEST_SKIP() << "third-party tool missing: ImageMagick or ffmpeg";

  sweep::CaseDir dir;
  netpbm::write_ppm(dir.file("src.ppm"), true_colour_picture(true));
  ASSERT_TRUE(interop::run_in(dir.path(), im + " src.ppm in.png"));
  ASSERT_TRUE(interop::run_in(dir.path(),
                              "ffmpeg -nostdin -loglevel error -y -i in.png "
                              "-pix_fmt bgr24 packed.tga"));
  ASSERT_EQ(program_runs::read_file(dir.file("packed.tga"))[2], 10) << "ffmpeg did not pack";
  const program_runs::Run r = program_runs::run_binary(kelvat, dir.path(), {"packed.tga"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.console.find("packed.tgais not a TARGA or ICB 16 bit uncompressed file.\r\n"),
            std::string::npos)
      << r.console;
  ASSERT_TRUE(r.errors.starts_with("kelvat: packed.tga: image type 10 (run-length packed)"))
      << r.errors;
  std::vector<std::string> commands;
  for (std::size_t at = r.errors.find('`'); at != std::string::npos;) {
    const std::size_t end = r.errors.find('`', at + 1);
    ASSERT_NE(end, std::string::npos) << r.errors;
    commands.push_back(r.errors.substr(at + 1, end - at - 1));
    at = r.errors.find('`', end + 1);
  }
  ASSERT_EQ(commands.size(), 2u) << r.errors;
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    std::filesystem::remove(dir.file("out.tga"));
    ASSERT_TRUE(interop::run_in(dir.path(), with_imagemagick(command, im)));
    const std::string bytes = program_runs::read_file(dir.file("out.tga"));
    ASSERT_GE(bytes.size(), 18u);
    EXPECT_EQ(bytes[2], 2);
    EXPECT_EQ(bytes[16], 24);
    EXPECT_EQ(kept_through_kelvat_and_zorvel(dir.path(), "out.tga"), "");
  }
}

}  // namespace
