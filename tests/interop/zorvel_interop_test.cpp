// ZORVEL on GIF and PCX files that real third-party tools wrote: ImageMagick,
// GraphicsMagick and giflib's gifbuild for GIF (2 to 256 colours, local colour maps,
// interlaced, extensions, several frames), GraphicsMagick, ImageMagick and netpbm for
// PCX (1 bit, 4 planes of 16 colours, 4-bit packed, 8 bits with the palette at the
// end, 24 bits in three planes, odd widths). Each Targa file ZORVEL writes is read
// back by ImageMagick and by netpbm and compared pixel by pixel with the tool's own
// decode of the source, taken through the PC's colour rules: an 8-bit component
// becomes 6 bits (c >> 2), then 5 bits ((c6 + 1) / 2, at most 31), for a palette
// entry and a 24-bit pixel alike; an 8-bit PCX that carries no palette at its end (a
// version before 5) takes only its first 16 colours from the header and the rest
// from the default palette; a 2-colour picture is black and white. A missing tool
// skips its cases with a message.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/picture/picture.h"
#include "lib/start/stack_space.h"
#include "tests/interop/tools.h"
#include "tests/support/test_pc.h"
#include "tests/sweep/program_runs.h"
#include "tests/sweep/sweep_checks.h"

namespace {

using interop::Ppm;

// Sources, none holding pure black, so no colour is mistaken for a padding entry.
Ppm two_colours() {
  return interop::drawn(
      13, 7, [](unsigned x, unsigned y) { return (x * y + x) % 3 == 0 ? 0xFFFFFFu : 0x000000u; });
}
std::uint32_t sixteen(unsigned k) {
  return ((k * 16 + 8) << 16) | ((255 - k * 16) << 8) | ((k * 37 + 5) % 256);
}
Ppm sixteen_colours() {
  return interop::drawn(13, 7, [](unsigned x, unsigned y) { return sixteen((x + y * 13) % 16); });
}
Ppm four_colours() {
  return interop::drawn(11, 9,
                        [](unsigned x, unsigned y) { return sixteen(((x / 3) + y) % 4 * 5); });
}
std::uint32_t many(unsigned k) {
  return ((k * 7 + 1) % 256 << 16) | ((k * 13 + 2) % 256 << 8) | (255 - k);
}
Ppm many_colours() {  // 19 x 14: all 256 colours, odd width
  return interop::drawn(19, 14, [](unsigned x, unsigned y) { return many((x + y * 19) % 256); });
}

// How the expected colour of a pixel follows from the tool's decode of the source.
enum class Rule { palette, pcx_8_bit, two_colours };

struct Case {
  std::string name;
  std::vector<std::string> tools;  // needed to make the file
  std::string file;                // the source ZORVEL converts
  std::function<std::string(const std::string& im, const std::string& gm)> make;
  Rule rule = Rule::palette;
  bool netpbm_decode = false;  // ImageMagick's own decode does not serve
};

// A GIF as gifbuild's text: a 4-colour global map, then a comment and a graphic control
// extension, the first image interlaced with an 8-colour local map, and a second frame.
std::string gifbuild_text() {
  std::string t =
      "screen width 12\nscreen height 10\nscreen colors 4\nscreen background 0\n"
      "pixel aspect byte 0\n\nscreen map\n\tsort flag off\n";
  for (unsigned k = 0; k < 4; ++k) {
    const std::uint32_t c = sixteen(k + 8);
    t += "\trgb " + std::to_string(c >> 16) + " " + std::to_string((c >> 8) & 255) + " " +
         std::to_string(c & 255) + " is " + std::to_string(k) + "\n";
  }
  t += "end\n\ncomment\nmade for the interop tests\nend\n\n"
       "graphics control\n\tdisposal mode 0\n\tuser input flag off\n\tdelay 5\n"
       "\ttransparent index -1\nend\n\n";
  auto image = [&](unsigned number, unsigned colours, unsigned shift) {
    t += "image # " + std::to_string(number) + "\nimage left 0\nimage top 0\nimage interlaced\n";
    t += "image map\n\tsort flag off\n";
    for (unsigned k = 0; k < colours; ++k) {
      const std::uint32_t c = many(k * 9 + shift);
      t += "\trgb " + std::to_string(c >> 16) + " " + std::to_string((c >> 8) & 255) + " " +
           std::to_string(c & 255) + " is " + std::to_string(k) + "\n";
    }
    t += "end\nimage bits 12 by 10\n";
    for (unsigned y = 0; y < 10; ++y) {
      for (unsigned x = 0; x < 12; ++x) t += "01234567"[(x / 2 + y * 3 + shift) % colours];
      t += "\n";
    }
    t += "\n";
  };
  image(1, 8, 0);
  image(2, 8, 3);
  return t;
}

std::vector<Case> cases() {
  return {
      {"im_gif_2",
       {"im"},
       "im2.gif",
       [](auto im, auto) { return im + " two.ppm -colors 2 im2.gif"; }},
      {"im_gif_16_interlaced",
       {"im"},
       "im16.gif",
       [](auto im, auto) { return im + " sixteen.ppm -interlace GIF im16.gif"; }},
      {"im_gif_256", {"im"}, "im256.gif", [](auto im, auto) { return im + " many.ppm im256.gif"; }},
      {"im_gif_frames",
       {"im"},
       "imfr.gif",
       [](auto im, auto) { return im + " sixteen.ppm two.ppm -delay 10 imfr.gif"; }},
      {"gm_gif_4",
       {"gm"},
       "gm4.gif",
       [](auto, auto gm) { return gm + " convert four.ppm gm4.gif"; }},
      {"gm_gif_256_interlaced",
       {"gm"},
       "gm256.gif",
       [](auto, auto gm) { return gm + " convert many.ppm -interlace Line gm256.gif"; }},
      {"giflib_local_map_extensions_frames",
       {"gifbuild"},
       "glib.gif",
       [](auto, auto) { return std::string("gifbuild glib.txt > glib.gif"); }},
      {"gm_pcx_1_bit",
       {"gm"},
       "gm1.pcx",
       [](auto, auto gm) { return gm + " convert two.pbm gm1.pcx"; },
       Rule::two_colours},
      {"netpbm_pcx_1_bit",
       {"ppmtopcx"},
       "np1.pcx",
       [](auto, auto) { return std::string("ppmtopcx two.ppm > np1.pcx"); },
       Rule::two_colours},
      {"netpbm_pcx_4_planes",
       {"ppmtopcx"},
       "np16.pcx",
       [](auto, auto) { return std::string("ppmtopcx sixteen.ppm > np16.pcx"); }},
      {"netpbm_pcx_4_bit_packed",
       {"ppmtopcx"},
       "np16p.pcx",
       [](auto, auto) { return std::string("ppmtopcx -packed sixteen.ppm > np16p.pcx"); }},
      {"netpbm_pcx_8_bit",
       {"ppmtopcx"},
       "np256.pcx",
       [](auto, auto) { return std::string("ppmtopcx -8bit many.ppm > np256.pcx"); },
       Rule::pcx_8_bit},
      {"im_pcx_8_bit",
       {"im"},
       "im256.pcx",
       [](auto im, auto) { return im + " many.ppm -type palette im256.pcx"; },
       Rule::pcx_8_bit},
      {"im_pcx_8_bit_16_colours",
       {"im"},
       "im16.pcx",
       [](auto im, auto) { return im + " sixteen.ppm -type palette im16.pcx"; },
       Rule::pcx_8_bit},
      {"gm_pcx_8_bit",
       {"gm"},
       "gm256.pcx",
       [](auto, auto gm) { return gm + " convert many.ppm -type palette gm256.pcx"; },
       Rule::pcx_8_bit},
      {"im_pcx_8_bit_logo",
       {"im"},
       "logo.pcx",
       [](auto im, auto) { return im + " logo: -colors 256 logo.pcx"; },
       Rule::pcx_8_bit},
      // The same file with its version byte set to 4: a palette at the end of a file
      // older than version 5 is not taken, so entries 16 on come from the default
      // palette. ImageMagick
      // reads such a file's 16 header colours alone (and warns of colour indices
      // past them); netpbm decodes it through its palette at the end.
      {"im_pcx_8_bit_version_4",
       {"im", "pcxtoppm"},
       "imv4.pcx",
       [](auto im, auto) {
         return im + " many.ppm -type palette imv4.pcx && printf '\\004' | " +
                "dd of=imv4.pcx bs=1 seek=1 conv=notrunc status=none";
       },
       Rule::pcx_8_bit,
       true},
      {"im_pcx_24_bit",
       {"im"},
       "im24.pcx",
       [](auto im, auto) { return im + " many.ppm -type truecolor im24.pcx"; }},
      {"im_pcx_monochrome_24_bit",
       {"im"},
       "imm.pcx",
       [](auto im, auto) { return im + " rose: -monochrome imm.pcx"; }},
      {"netpbm_pcx_24_bit",
       {"ppmtopcx"},
       "np24.pcx",
       [](auto, auto) { return std::string("ppmtopcx -24bit many.ppm > np24.pcx"); }},
  };
}

// The default 256-colour palette (6-bit components), read from a running machine.
std::array<std::uint8_t, 768> default_palette() {
  std::array<std::uint8_t, 768> p{};
  test_pc::TestPc pc;
  pc.run([&] {
    lib::StackSpace space(768);
    lib::default_palette_256(space.address());
    for (std::uint16_t i = 0; i < 768; ++i)
      p[i] = lib::near_byte(static_cast<lib::near_ptr>(space.address() + i));
  });
  return p;
}

std::string stem(const std::string& file) { return file.substr(0, file.find('.')); }

// The tool's decode of the first frame of a file, as an 8-bit PPM. A 1-bit PCX goes to
// netpbm first: ImageMagick 6.9 shows such a file's pixels inverted against its own
// header map (bit 1 black where entry 1 is white), unlike netpbm and the writers.
Ppm decode(const std::string& dir, const std::string& im, const std::string& file, Rule rule,
           bool netpbm_decode) {
  const std::string out = stem(file) + "-decoded.ppm";
  const bool netpbm_first =
      (rule == Rule::two_colours || netpbm_decode) && interop::installed("pcxtoppm");
  if (!im.empty() && !netpbm_first) {
    if (!interop::run_in(dir, im + " '" + file + "[0]' -depth 8 " + out)) return {};
  } else {
    const std::string tool = file.ends_with(".gif") ? "giftopnm" : "pcxtoppm";
    if (!interop::installed(tool) || !interop::run_in(dir, tool + " " + file + " > " + out))
      return {};
  }
  return netpbm::read_ppm(dir + "/" + out);
}

// ZORVEL's Targa file read back by ImageMagick and by netpbm (each when installed).
std::vector<std::pair<std::string, Ppm>> read_back(const std::string& dir, const std::string& im,
                                                   const std::string& tga) {
  std::vector<std::pair<std::string, Ppm>> out;
  // ImageMagick 6 keeps a Targa file's rows as stored and notes a bottom-left origin
  // as the picture's orientation, which a PPM cannot carry: -auto-orient applies it.
  if (!im.empty() && interop::run_in(dir, im + " " + tga + " -auto-orient -depth 8 back-im.ppm"))
    out.emplace_back("ImageMagick", netpbm::read_ppm(dir + "/back-im.ppm"));
  if (interop::installed("tgatoppm") && interop::installed("pamdepth") &&
      interop::run_in(dir, "tgatoppm " + tga + " | pamdepth 255 > back-np.ppm"))
    out.emplace_back("netpbm", netpbm::read_ppm(dir + "/back-np.ppm"));
  return out;
}

// The expected 5-bit components of every pixel of the decoded source.
std::vector<std::array<unsigned, 3>> expected(const Ppm& decoded, Rule rule,
                                              const std::string& file_bytes,
                                              const std::array<std::uint8_t, 768>& defaults,
                                              std::string& problem) {
  std::vector<std::array<unsigned, 3>> e;
  auto byte = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<std::uint8_t>(file_bytes[at]));
  };
  // A version 5 file of 8 bits in one plane with the marker 769 bytes before its end
  // carries its whole palette there: every colour the tool decodes is its own entry.
  const bool palette_at_end = rule == Rule::pcx_8_bit && byte(1) >= 5 && byte(3) == 8 &&
                              byte(65) == 1 && file_bytes.size() >= 128 + 769 &&
                              byte(file_bytes.size() - 769) == 0x0C;
  for (std::size_t p = 0; p < std::size_t{decoded.width} * decoded.height; ++p) {
    const unsigned r = decoded.rgb[3 * p], g = decoded.rgb[3 * p + 1], b = decoded.rgb[3 * p + 2];
    if (rule == Rule::palette || palette_at_end) {
      e.push_back(
          {interop::five_from_eight(r), interop::five_from_eight(g), interop::five_from_eight(b)});
      continue;
    }
    // The pixel's value: the first entry of the file's own map holding its colour.
    const std::size_t map = rule == Rule::two_colours ? 16 : file_bytes.size() - 768;
    const unsigned entries = rule == Rule::two_colours ? 2 : 256;
    unsigned index = entries;
    for (unsigned i = 0; i < entries && index == entries; ++i)
      if (byte(map + 3 * i) == r && byte(map + 3 * i + 1) == g && byte(map + 3 * i + 2) == b)
        index = i;
    if (index == entries) {
      problem = "a decoded colour that is in none of the file's map entries";
      return {};
    }
    if (rule == Rule::two_colours) {
      const unsigned c = index == 1 ? 31 : 0;
      e.push_back({c, c, c});
    } else if (index < 16) {  // from the 128-byte header's map
      e.push_back({interop::five_from_eight(byte(16 + 3 * index)),
                   interop::five_from_eight(byte(17 + 3 * index)),
                   interop::five_from_eight(byte(18 + 3 * index))});
    } else {
      e.push_back({interop::five_from_six(defaults[3 * index]),
                   interop::five_from_six(defaults[3 * index + 1]),
                   interop::five_from_six(defaults[3 * index + 2])});
    }
  }
  return e;
}

class ZorvelInterop : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ZorvelInterop, TargaReadBackMatchesTheToolsDecode) {
  const Case c = cases()[GetParam()];
  const std::string zorvel = program_runs::program_path("zorvel");
  if (zorvel.empty()) GTEST_SKIP() << "no zorvel beside the tests";
  const std::string im = interop::imagemagick(), gm = interop::graphicsmagick();
  for (const std::string& tool : c.tools) {
    const bool there = tool == "im"   ? !im.empty()
                       : tool == "gm" ? !gm.empty()
                                      : interop::installed(tool);
    if (!there)
      GTEST_SKIP() << "third-party tool missing: "
                   << (tool == "im"   ? "ImageMagick"
                       : tool == "gm" ? "GraphicsMagick"
                                      : tool);
  }
  if (im.empty() && !interop::installed("tgatoppm"))
    GTEST_SKIP() << "neither ImageMagick nor netpbm to read the Targa files back";

  sweep::CaseDir dir;
  netpbm::write_ppm(dir.file("two.ppm"), two_colours());
  netpbm::write_ppm(dir.file("sixteen.ppm"), sixteen_colours());
  netpbm::write_ppm(dir.file("four.ppm"), four_colours());
  netpbm::write_ppm(dir.file("many.ppm"), many_colours());
  program_runs::write_file(dir.file("glib.txt"), gifbuild_text());
  if (c.file == "gm1.pcx") {
    ASSERT_TRUE(interop::run_in(dir.path(), gm + " convert two.ppm -monochrome two.pbm"));
  }
  ASSERT_TRUE(interop::run_in(dir.path(), c.make(im, gm))) << c.make(im, gm);

  const Ppm decoded = decode(dir.path(), im, c.file, c.rule, c.netpbm_decode);
  ASSERT_GT(decoded.width, 0u) << "the tool's own decode failed";
  const program_runs::Run run = program_runs::run_binary(zorvel, dir.path(), {c.file});
  ASSERT_EQ(run.exit_code, 0) << run.console;
  const std::string tga = stem(c.file) + ".tga";
  ASSERT_EQ(program_runs::targa_problem(program_runs::read_file(dir.file(tga))), "");

  std::string problem;
  const auto want = expected(decoded, c.rule, program_runs::read_file(dir.file(c.file)),
                             default_palette(), problem);
  ASSERT_EQ(problem, "");
  const auto backs = read_back(dir.path(), im, tga);
  ASSERT_FALSE(backs.empty());
  for (const auto& [reader, back] : backs) {
    SCOPED_TRACE(reader);
    ASSERT_EQ(back.width, decoded.width);
    ASSERT_EQ(back.height, decoded.height);
    std::size_t wrong = 0, first = 0;
    for (std::size_t p = 0; p < want.size(); ++p) {
      const std::array<unsigned, 3> got{interop::five_from_decoded(back.rgb[3 * p]),
                                        interop::five_from_decoded(back.rgb[3 * p + 1]),
                                        interop::five_from_decoded(back.rgb[3 * p + 2])};
      if (got != want[p] && wrong++ == 0) first = p;
    }
    EXPECT_EQ(wrong, 0u) << "first at pixel " << first << " (x " << first % back.width << ", y "
                         << first / back.width << "): " << back.rgb[3 * first] << ","
                         << back.rgb[3 * first + 1] << "," << back.rgb[3 * first + 2]
                         << " read back, 5-bit " << want[first][0] << "," << want[first][1] << ","
                         << want[first][2] << " expected";
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, ZorvelInterop, ::testing::Range<std::size_t>(0, 20),
                         [](const ::testing::TestParamInfo<std::size_t>& param_info) {
                           return cases()[param_info.param].name;
                         });

}  // namespace

namespace {

// One picture of 256 colours as a 24-bit PCX and as a 256-colour PCX (its palette at
// the end), each from ImageMagick and from netpbm: all four give the same Targa file,
// since a 24-bit pixel's component is rounded as its palette entry's is.
TEST(ZorvelInterop, TwentyFourBitAndTwoFiftySixColourPcxGiveOneTarga) {
  const std::string zorvel = program_runs::program_path("zorvel");
  const std::string im = interop::imagemagick();
  if (zorvel.empty()) GTEST_SKIP() << "no zorvel beside the tests";
  sweep::CaseDir dir;
  netpbm::write_ppm(dir.file("many.ppm"), many_colours());
  std::vector<std::string> files;
  if (!im.empty()) {
    ASSERT_TRUE(interop::run_in(dir.path(), im + " many.ppm -type truecolor im24.pcx"));
    ASSERT_TRUE(interop::run_in(dir.path(), im + " many.ppm -type palette im8.pcx"));
    files.insert(files.end(), {"im24.pcx", "im8.pcx"});
  }
  if (interop::installed("ppmtopcx")) {
    ASSERT_TRUE(interop::run_in(dir.path(), "ppmtopcx -24bit many.ppm > np24.pcx"));
    ASSERT_TRUE(interop::run_in(dir.path(), "ppmtopcx -8bit many.ppm > np8.pcx"));
    files.insert(files.end(), {"np24.pcx", "np8.pcx"});
  }
  if (files.empty()) GTEST_SKIP() << "neither ImageMagick nor netpbm to write the PCX files";
  const program_runs::Run run = program_runs::run_binary(zorvel, dir.path(), files);
  ASSERT_EQ(run.exit_code, 0) << run.console;
  // Each file is of the layout its name says.
  for (const std::string& f : files) {
    const std::string pcx = program_runs::read_file(dir.file(f));
    ASSERT_GT(pcx.size(), 128u);
    EXPECT_EQ(static_cast<unsigned char>(pcx[3]), 8) << f;
    EXPECT_EQ(static_cast<unsigned char>(pcx[65]), f.find("24") != std::string::npos ? 3 : 1) << f;
  }
  const std::string first = program_runs::read_file(dir.file(stem(files[0]) + ".tga"));
  ASSERT_EQ(first.size(), 18u + 2u * 19 * 14);
  for (const std::string& f : files)
    EXPECT_TRUE(program_runs::read_file(dir.file(stem(f) + ".tga")) == first) << f;
}

}  // namespace
