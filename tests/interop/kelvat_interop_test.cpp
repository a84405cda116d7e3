// KELVAT on Targa files that today's tools write: ffmpeg's 16-bit files (-pix_fmt
// rgb555le, uncompressed, top-left origin, a footer after the pixels), and 24- and
// 32-bit files that ImageMagick, GraphicsMagick, netpbm and ffmpeg write from a PNG
// with the commands of KELVAT's refusal, checked against the drawn picture. Each picture KELVAT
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

// The picture as ZORVEL's Targa file must show it: the drawn colours, top row first,
// each 8-bit component through the PC's rounding.
std::vector<std::uint16_t> rounded(const Ppm& drawn) {
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i + 2 < drawn.rgb.size(); i += 3) {
    out.push_back(static_cast<std::uint16_t>(interop::tga_colour(
        interop::five_from_eight(drawn.rgb[i]), interop::five_from_eight(drawn.rgb[i + 1]),
        interop::five_from_eight(drawn.rgb[i + 2]))));
  }
  return out;
}

// A true-colour source through KELVAT (/c:0) and back through ZORVEL: "" when ZORVEL's
// file, read by the tests' own decoder the way its descriptor says, is the drawn
// picture put through the PC's rounding, pixel for pixel and the right way up;
// otherwise what is wrong. The drawn picture is the reference, so a tool that writes
// its rows in an order its descriptor does not say shows here as a picture upside down.
std::string kept_through_kelvat_and_zorvel(const std::string& dir, const std::string& source,
                                           const Ppm& drawn) {
  const std::string kelvat = program_runs::program_path("kelvat");
  const std::string zorvel = program_runs::program_path("zorvel");
  const program_runs::Run k = program_runs::run_binary(kelvat, dir, {"/c:0", source});
  if (k.exit_code != 0) return "kelvat failed: " + k.console + k.errors;
  const std::string stem = source.substr(0, source.find('.'));
  std::filesystem::rename(dir + "/" + stem + ".pic", dir + "/back.pic");
  const program_runs::Run z = program_runs::run_binary(zorvel, dir, {"back.pic"});
  if (z.exit_code != 0) return "zorvel failed: " + z.console;
  const interop::TargaPixels back =
      interop::targa_pixels(program_runs::read_file(dir + "/back.tga"));
  if (back.width != drawn.width || back.height != drawn.height)
    return "the picture has another size";
  const std::vector<std::uint16_t> expected = rounded(drawn);
  std::size_t wrong = 0, flipped = 0;
  for (std::size_t p = 0; p < expected.size(); ++p) {
    const std::size_t x = p % drawn.width, y = p / drawn.width;
    wrong += back.colours[p] != expected[p];
    flipped += back.colours[p] != expected[(drawn.height - 1 - y) * drawn.width + x];
  }
  if (wrong != 0 && flipped == 0) return "the picture comes out upside down";
  if (wrong != 0) return std::to_string(wrong) + " pixels differ from the drawn picture";
  return "";
}

// The drawn picture as in.png, written by netpbm (or ImageMagick), from which each
// tool's command makes a Targa file.
bool write_png(const std::string& dir, const Ppm& drawn) {
  netpbm::write_ppm(dir + "/drawn.ppm", drawn);
  if (interop::installed("pnmtopng")) return interop::run_in(dir, "pnmtopng drawn.ppm > in.png");
  const std::string im = interop::imagemagick();
  return !im.empty() && interop::run_in(dir, im + " drawn.ppm in.png");
}

// A command that runs "convert" runs ImageMagick's under the name it has here.
std::string with_imagemagick(std::string command, const std::string& im) {
  if (command.starts_with("convert ")) command.replace(0, 7, im);
  return command;
}

// The tool a command needs, as the tests look for it; "" for ImageMagick.
std::string tool_of(const std::string& command) { return command.substr(0, command.find(' ')); }

bool tool_installed(const std::string& command) {
  const std::string tool = tool_of(command);
  if (tool == "convert") return !interop::imagemagick().empty();
  if (tool == "pngtopam") return interop::installed("pngtopam") && interop::installed("pamtotga");
  return interop::installed(tool);
}

struct TrueColourCase {
  std::string name;
  std::string command;  // writes out.tga from in.png; "convert" is ImageMagick's
  unsigned depth;
  bool top_first;
};

// What each tool writes, depth and row order, beside its picture through both programs.
std::vector<TrueColourCase> true_colour_cases() {
  const std::string ffmpeg = "ffmpeg -nostdin -loglevel error -y -i in.png ";
  return {
      {"imagemagick_24_bits_oriented_top_left",
       "convert in.png -orient TopLeft -type TrueColor -compress none out.tga", 24, true},
      {"graphicsmagick_24_bits_bottom_left", "gm convert in.png -type TrueColor out.tga", 24,
       false},
      {"netpbm_24_bits_bottom_left", "pngtopam in.png | pamtotga -rgb -norle > out.tga", 24, false},
      {"ffmpeg_24_bits_top_left", ffmpeg + "-pix_fmt bgr24 -rle 0 out.tga", 24, true},
      {"ffmpeg_32_bits_top_left", ffmpeg + "-pix_fmt bgra -rle 0 out.tga", 32, true},
  };
}

class KelvatTrueColourInterop : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KelvatTrueColourInterop, ToolSourcesThroughKelvatAndBackThroughZorvel) {
  const TrueColourCase c = true_colour_cases()[GetParam()];
  if (program_runs::program_path("kelvat").empty() || program_runs::program_path("zorvel").empty())
    GTEST_SKIP() << "no kelvat and zorvel beside the tests";
  if (!tool_installed(c.command))
    GTEST_SKIP() << "third-party tool missing: " << tool_of(c.command);

  sweep::CaseDir dir;
  const Ppm drawn = true_colour_picture();
  ASSERT_TRUE(write_png(dir.path(), drawn)) << "no tool to write a PNG";
  ASSERT_TRUE(interop::run_in(dir.path(), with_imagemagick(c.command, interop::imagemagick())));
  const std::string bytes = program_runs::read_file(dir.file("out.tga"));
  ASSERT_GE(bytes.size(), 18u);
  ASSERT_EQ(bytes[2], 2) << "not an uncompressed true-colour file";
  ASSERT_EQ(static_cast<unsigned>(static_cast<std::uint8_t>(bytes[16])), c.depth);
  ASSERT_EQ((bytes[17] & 0x20) != 0, c.top_first);
  EXPECT_EQ(kept_through_kelvat_and_zorvel(dir.path(), "out.tga", drawn), "");
}

INSTANTIATE_TEST_SUITE_P(Tools, KelvatTrueColourInterop,
                         ::testing::Range<std::size_t>(0, true_colour_cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param_info) {
                           return true_colour_cases()[param_info.param].name;
                         });

// Why ImageMagick's command carries -orient TopLeft: without it, Debian 12's
// ImageMagick 6.9.11 writes the rows top first under a bottom-left origin, and the
// picture comes out of both programs upside down. Where ImageMagick writes such a
// file the right way up by itself (a later version), the word is merely harmless and
// the case says so by skipping.
TEST(KelvatInteropHint, ImageMagickWithoutOrientWritesThePictureUpsideDown) {
  if (program_runs::program_path("kelvat").empty() || program_runs::program_path("zorvel").empty())
    GTEST_SKIP() << "no kelvat and zorvel beside the tests";
  const std::string im = interop::imagemagick();
  if (im.empty()) GTEST_SKIP() << "third-party tool missing: ImageMagick";
  sweep::CaseDir dir;
  const Ppm drawn = true_colour_picture();
  ASSERT_TRUE(write_png(dir.path(), drawn));
  ASSERT_TRUE(interop::run_in(dir.path(), im + " in.png -type TrueColor -compress none out.tga"));
  const std::string result = kept_through_kelvat_and_zorvel(dir.path(), "out.tga", drawn);
  if (result.empty()) GTEST_SKIP() << "this ImageMagick writes its Targa rows as it says";
  EXPECT_EQ(result, "the picture comes out upside down");
}

// A run-length Targa file (ffmpeg's default) is refused, and the lines on standard
// error name, for each tool, a command that really writes a source KELVAT reads: each
// is run as it stands on a PNG (with ImageMagick under its name here) and its file goes
// through KELVAT and ZORVEL, the result compared with the drawn picture.
TEST(KelvatInteropHint, TheCommandsOfTheRefusalWriteReadableSources) {
  const std::string kelvat = program_runs::program_path("kelvat");
  if (kelvat.empty() || program_runs::program_path("zorvel").empty())
    GTEST_SKIP() << "no kelvat and zorvel beside the tests";
  if (!interop::installed("ffmpeg")) GTEST_SKIP() << "third-party tool missing: ffmpeg";

  sweep::CaseDir dir;
  const Ppm drawn = true_colour_picture(true);
  ASSERT_TRUE(write_png(dir.path(), drawn)) << "no tool to write a PNG";
  ASSERT_TRUE(interop::run_in(dir.path(),
                              "ffmpeg -nostdin -loglevel error -y -i in.png "
                              "-pix_fmt bgr24 packed.tga"));
  ASSERT_EQ(program_runs::read_file(dir.file("packed.tga"))[2], 10) << "ffmpeg did not pack";
  const program_runs::Run r = program_runs::run_binary(kelvat, dir.path(), {"packed.tga"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.console.find("packed.tgais not a TARGA or ICB 16 bit uncompressed file.\r\n"),
            std::string::npos)
      << r.console;
  EXPECT_EQ(r.console.find('`'), std::string::npos) << "the hint belongs on standard error";
  ASSERT_TRUE(r.errors.starts_with("kelvat: packed.tga: image type 10 (run-length packed)"))
      << r.errors;
  std::vector<std::string> commands;
  for (std::size_t at = r.errors.find('`'); at != std::string::npos;) {
    const std::size_t end = r.errors.find('`', at + 1);
    ASSERT_NE(end, std::string::npos) << r.errors;
    commands.push_back(r.errors.substr(at + 1, end - at - 1));
    at = r.errors.find('`', end + 1);
  }
  std::set<std::string> tools;
  for (const std::string& command : commands) tools.insert(tool_of(command));
  EXPECT_EQ(tools, (std::set<std::string>{"convert", "gm", "pngtopam", "ffmpeg"})) << r.errors;
  std::vector<std::string> missing;
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    if (!tool_installed(command)) {
      missing.push_back(tool_of(command));
      continue;
    }
    std::filesystem::remove(dir.file("out.tga"));
    ASSERT_TRUE(interop::run_in(dir.path(), with_imagemagick(command, interop::imagemagick())));
    const std::string bytes = program_runs::read_file(dir.file("out.tga"));
    ASSERT_GE(bytes.size(), 18u);
    EXPECT_EQ(bytes[2], 2);
    EXPECT_EQ(bytes[16], 24);
    EXPECT_EQ(kept_through_kelvat_and_zorvel(dir.path(), "out.tga", drawn), "");
  }
  if (!missing.empty()) GTEST_SKIP() << "third-party tools missing: " << missing.size();
}

}  // namespace
