// Load: the real binaries over many files in one directory, named by a quoted wildcard
// that the program expands itself. ZORVEL converts 2,000 pictures of four formats and
// every Targa file is compared with the one its picture gives alone; KELVAT converts
// 200 sources into pictures that share one palette, and every pixel of every picture
// is checked against its source's colour. The limits of the expansion are tested
// where they are: 2,048 words (the program's name among them) and the argument pool,
// whose size is what the near heap holds at the start less 5,120 bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "kelvat/kelvat_driver.h"
#include "lib/memory/near_heap.h"
#include "readers/vendal_reader.h"
#include "samples/sample_block.h"
#include "samples/sample_gif.h"
#include "samples/sample_pcx.h"
#include "samples/sample_targa.h"
#include "samples/sample_vendal.h"
#include "tests/readers/load_helpers.h"
#include "tests/sweep/program_runs.h"
#include "tests/sweep/sweep_checks.h"
#include "zorvel/zorvel_driver.h"

namespace {

using program_runs::read_file;
using program_runs::write_file;
using ProgramRun = program_runs::Run;

std::string numbered(const char* format, unsigned n) {
  char name[32];
  std::snprintf(name, sizeof name, format, n);
  return name;
}

// Four small pictures, one per format, each with its extension.
struct Template {
  std::string extension;
  samples::Bytes bytes;
};

std::vector<Template> templates() {
  std::vector<Template> t;
  {
    samples::VendalSample s;
    s.width = 24;
    s.height = 16;
    s.plane_info = 0x31;
    s.video_mode = 'M';
    s.palette_type = 5;
    for (int i = 0; i < 48; ++i) s.palette.push_back(static_cast<std::uint8_t>(63 - i));
    for (int k = 0; k < 4; ++k) {
      samples::Bytes plane(3 * 16);
      for (std::size_t i = 0; i < plane.size(); ++i)
        plane[i] = static_cast<std::uint8_t>((i / 5) * (k + 1) * 29);
      s.planes.push_back(plane);
    }
    s.block_bytes = 20;
    t.push_back({".pic", samples::vendal_file(s)});
  }
  {
    sample_gif::Gif g;
    g.global_map = sample_gif::ramp_map(256);
    sample_gif::Image im;
    im.width = 24;
    im.height = 16;
    im.pixels = sample_gif::sample_pixels(24, 16, 4, 256);
    g.images.push_back(im);
    t.push_back({".gif", sample_gif::encode(g)});
  }
  {
    sample_pcx::Pcx p;
    p.width = 23;
    p.height = 16;
    p.bits = 1;
    p.planes = 4;
    p.colour_map = sample_pcx::sample_map();
    p.bytes_per_line = sample_pcx::default_bytes_per_line(23, 1);
    samples::Bytes pixels(23 * 16);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i % 16);
    p.lines = sample_pcx::scan_lines(pixels, 23, 16, 1, 4, p.bytes_per_line);
    t.push_back({".pcx", sample_pcx::encode(p)});
  }
  {
    samples::BlockSample s{24, 16, 0, 0, 0x02};
    samples::Bytes plane(6 * 16);
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<std::uint8_t>(i * 13);
    t.push_back({".blk", samples::block_packed_file(s, samples::pack_stream(plane, 0xC7))});
  }
  return t;
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(Load, ZorvelExpandsAQuotedWildcardOver2000Files) {
  const std::string zorvel = program_runs::program_path("zorvel");
  if (zorvel.empty()) GTEST_SKIP() << "no zorvel beside the tests";
  const std::vector<Template> t = templates();
  // What each picture gives alone, in-process.
  std::vector<std::string> expected;
  for (const Template& p : t) {
    sweep::CaseDir one;
    write_file(one.file("p" + p.extension), p.bytes);
    ASSERT_EQ(program_runs::run_in_process(zorvel::program_data(), zorvel::zorvel_main, one.path(),
                                           {"p" + p.extension})
                  .exit_code,
              0);
    expected.push_back(read_file(one.file("p.tga")));
    ASSERT_EQ(program_runs::targa_problem(expected.back()), "");
  }
  constexpr unsigned files = 2000;
  sweep::CaseDir dir;
  for (unsigned i = 0; i < files; ++i)
    write_file(dir.file(numbered("f%04u", i) + t[i % t.size()].extension), t[i % t.size()].bytes);

  const ProgramRun run = program_runs::run_binary(zorvel, dir.path(), {"/s", "f*.*"}, 120);
  ASSERT_EQ(run.exit_code, 0) << run.console.substr(0, 2000);
  EXPECT_EQ(run.console, "");
  const auto check_start = std::chrono::steady_clock::now();
  std::size_t checked = 0;
  for (unsigned i = 0; i < files; ++i) {
    const std::string name = numbered("f%04u", i);
    EXPECT_EQ(read_file(dir.file(name + ".tga")), expected[i % t.size()]) << name;
    ++checked;
  }
  EXPECT_EQ(program_runs::files_in(dir.path()).size(), 2 * files);
  std::cout << "zorvel over " << files << " files (quoted wildcard, /s): " << run.seconds << " s; "
            << checked << " outputs checked in " << since(check_start) << " s\n";
}

// 240 colours over 200 sources with combining off: every colour gets an entry of its
// own, so each pixel's palette entry, halved, is its source colour exactly.
std::uint16_t shared_colour(unsigned k) {
  return sample_targa::rgb((k * 7) % 32, (k * 13 + 5) % 32, (k / 8) % 32);
}

std::string kelvat_source(unsigned i) {
  return sample_targa::targa_drawn(
      40, 25, [i](unsigned x, unsigned y) { return shared_colour((i * 11 + x + 40 * y) % 240); });
}

TEST(Load, KelvatOver200SourcesSharingOnePalette) {
  const std::string kelvat = program_runs::program_path("kelvat");
  if (kelvat.empty()) GTEST_SKIP() << "no kelvat beside the tests";
  for (unsigned k = 0; k < 240; ++k)
    for (unsigned j = 0; j < k; ++j) ASSERT_NE(shared_colour(k), shared_colour(j)) << k << " " << j;
  constexpr unsigned sources = 200;
  sweep::CaseDir dir;
  for (unsigned i = 0; i < sources; ++i)
    write_file(dir.file(numbered("s%03u.tga", i)), kelvat_source(i));

  const ProgramRun run = program_runs::run_binary(kelvat, dir.path(), {"/c:0", "*.tga"}, 120);
  ASSERT_EQ(run.exit_code, 0) << run.console.substr(0, 2000);
  EXPECT_NE(run.console.find("\r\n240 total colors\r\n"), std::string::npos)
      << run.console.substr(0, 300);

  const auto check_start = std::chrono::steady_clock::now();
  samples::Bytes first_palette;
  for (unsigned i = 0; i < sources; ++i) {
    const std::string name = numbered("s%03u", i);
    SCOPED_TRACE(name);
    const std::string pic = read_file(dir.file(name + ".pic"));
    const reader_test::Loaded l =
        reader_test::load_bytes(samples::Bytes(pic.begin(), pic.end()),
                                [](std::uint16_t h) { return readers::load_vendal(h); });
    ASSERT_TRUE(l.returned && !l.failed);
    ASSERT_EQ(l.width, 40);
    ASSERT_EQ(l.height, 25);
    ASSERT_EQ(l.bits, 8);
    ASSERT_TRUE(l.has_palette);
    ASSERT_GE(l.palette.size(), 769u);
    ASSERT_EQ(l.palette[0], 4);
    if (i == 0) first_palette = l.palette;
    EXPECT_EQ(l.palette, first_palette);  // one palette for all
    const std::string source = kelvat_source(i);
    std::size_t wrong = 0;
    for (std::size_t p = 0; p < 40u * 25u; ++p) {
      const std::uint16_t colour = static_cast<std::uint8_t>(source[18 + 2 * p]) |
                                   (static_cast<std::uint8_t>(source[19 + 2 * p]) << 8);
      const std::uint8_t index = l.planes[0][p];
      const std::uint8_t* rgb = &l.palette[1 + 3 * std::size_t{index}];
      const std::uint16_t shown = sample_targa::rgb(rgb[0] / 2, rgb[1] / 2, rgb[2] / 2);
      wrong += shown != colour || index < 16;
    }
    EXPECT_EQ(wrong, 0u);
  }
  std::cout << "kelvat over " << sources
            << " sources (quoted wildcard, one palette): " << run.seconds
            << " s; pictures checked pixel by pixel in " << since(check_start) << " s\n";
}

// The heap ZORVEL's expansion starts from, measured in-process just before its main
// with the same command line (its copy on the stack takes from the same room).
std::uint16_t zorvel_heap_at_start(const std::string& word) {
  std::uint16_t free = 0;
  sweep::CaseDir dir;
  program_runs::run_in_process(zorvel::program_data(),
                               [&](std::uint16_t count, lib::near_ptr vector) {
                                 free = lib::near_bytes_free();
                                 return zorvel::zorvel_main(count, vector);
                               },
                               dir.path(), {word});
  return free;
}

// Whether ZORVEL's expansion of the pattern got through: the first junk file is then
// refused as a picture, after the banner.
std::string expansion_outcome(const sweep::CaseDir& dir, const std::string& pattern) {
  const ProgramRun run = program_runs::run_in_process(zorvel::program_data(), zorvel::zorvel_main,
                                                      dir.path(), {pattern});
  if (run.console.find("ABORT:- TO MANY PARAMETERS!") != std::string::npos) return "too many";
  if (run.console.find("Cannot load picture file") != std::string::npos) return "expanded";
  return run.console;
}

// 2,048 words in all: "c" and 2,047 names expand, one more name is too many. The
// 12-character names take 26,611 bytes, which the pool holds.
TEST(Load, ZorvelWildcardWordLimit) {
  sweep::CaseDir dir;
  for (unsigned i = 0; i < 2047; ++i) write_file(dir.file(numbered("f%07u.pic", i)), "x");
  EXPECT_EQ(expansion_outcome(dir, "*.pic"), "expanded");
  write_file(dir.file("f9999999.pic"), "x");
  EXPECT_EQ(expansion_outcome(dir, "*.pic"), "too many");
}

// Behind a long directory prefix the pool fills first: the names fit while "c" and
// every name with its NUL stay below the pool's end.
TEST(Load, ZorvelWildcardPoolLimit) {
  const std::string prefix = "a23456789012345678901234567890123456789/";  // 40 characters
  const std::uint32_t pool = zorvel_heap_at_start(prefix + "*.pic") - 5120u;
  const std::uint32_t entry = static_cast<std::uint32_t>(prefix.size()) + 12 + 1;
  const std::uint32_t fit = (pool - 2 - 1) / entry;
  ASSERT_LT(fit, 2047u) << "the pool is not the limit for this prefix";
  sweep::CaseDir dir;
  std::filesystem::create_directory(dir.file(prefix));
  for (unsigned i = 0; i < fit; ++i) write_file(dir.file(prefix + numbered("f%07u.pic", i)), "x");
  EXPECT_EQ(expansion_outcome(dir, prefix + "*.pic"), "expanded");
  write_file(dir.file(prefix + "f9999999.pic"), "x");
  EXPECT_EQ(expansion_outcome(dir, prefix + "*.pic"), "too many");
  std::cout << "ZORVEL's argument pool: " << pool << " bytes; " << fit << " names of " << entry - 1
            << " characters fit\n";
}

}  // namespace
