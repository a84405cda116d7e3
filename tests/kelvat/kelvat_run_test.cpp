// KELVAT run whole, in-process: console bytes, whole .pic files, refusals, and every
// file read back through the Vendal reader to the indices and palette it should hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelvat/kelvat_driver.h"
#include "kelvat/palette.h"
#include "lib/files/transfers.h"
#include "lib/picture/picture.h"
#include "readers/reader_data.h"
#include "readers/vendal_reader.h"
#include "samples/sample_targa.h"
#include "tests/support/heap_check.h"
#include "tests/support/test_pc.h"

namespace {

using sample_targa::rgb;
using sample_targa::targa_file;

struct RunResult {
  int exit_code;
  std::string console;
};

RunResult run_kelvat(test_pc::TestPc& pc, const std::vector<std::string>& words) {
  pc.data = kelvat::program_data();
  const int code = pc.run_main(kelvat::kelvat_main, words);
  EXPECT_TRUE(heap_check::mcb_chain_intact(*pc.machine));
  return {code, pc.console};
}

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

std::string default_palette() {
  test_pc::TestPc pc;
  std::string out;
  pc.run([&] {
    lib::StackSpace room(768);
    lib::default_palette_256(room.address());
    out.assign(reinterpret_cast<const char*>(lib::near_bytes(room.address(), 768)), 768);
  });
  return out;
}

// A 4 x 3 source of four colours: A 5 times, B (one step from A) 3 times, C and black
// twice each. Combining folds B into A.
const std::uint16_t A = rgb(10, 10, 10), B = rgb(10, 10, 11), C = rgb(20, 20, 20), K = 0;
std::string four_colours() { return targa_file(4, 3, {A, A, A, A, A, B, B, B, C, C, K, K}); }

const std::string time_line = "\r\n\r\n\t00:00:00.000 execution time\r\n";

TEST(KelvatRun, DefaultRunConsoleAndWholeFile) {
  test_pc::TestPc pc;
  pc.dir.write("a.tga", four_colours());
  const RunResult r = run_kelvat(pc, {"a.tga"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.console,
            "KELVAT 1.0\r\ngenerating frequency table a.tga,\r\n4 total colors"
            "\r\nsorting color list for combine\r\ncombining color list"
            "\r\n3 total colors after combining 1 colors "
            "\r\nsorting color list of 3 colors\r\ngenerating color palette"
            "\r\ngenerating convert table\r\nconverting picture files a.tga," +
                time_line);
  // Three colours end at index 255: black 253, A 254, C 255; B maps to A.
  std::string palette = default_palette();
  palette.replace(3 * 253, 9, bytes({0, 0, 0, 20, 20, 20, 40, 40, 40}));
  const std::string expected =
      bytes({0x34, 0x12, 4, 0, 3, 0, 0, 0, 0, 0, 0x08, 0xFF, 'L', 4, 0, 0, 3}) + palette +
      bytes({1, 0}) + bytes({0x0C, 0, 0x0C, 0, 0x00, 0x00, 0x08, 0xFE, 0xFF, 0xFF, 0xFD, 0xFD});
  EXPECT_EQ(pc.dir.read("a.pic"), expected);
}

TEST(KelvatRun, PlanarModesWholeFiles) {
  // Indices: black 13, A and B 14, C 15, in both 16-colour modes.
  const std::string planes =
      bytes({8, 0, 3, 0, 0x01, 0x00, 0x00, 0xF0}) + bytes({8, 0, 3, 0, 0x00, 0xF0, 0xF0, 0xC0}) +
      bytes({8, 0, 3, 0, 0x00, 0xF0, 0xF0, 0xF0}) + bytes({8, 0, 3, 0, 0x00, 0xF0, 0xF0, 0xF0});
  {
    test_pc::TestPc pc;
    pc.dir.write("a.tga", four_colours());
    const RunResult r = run_kelvat(pc, {"/v:m", "a"});
    EXPECT_EQ(r.exit_code, 0);
    std::string palette = default_palette().substr(0, 48);
    palette.replace(3 * 13, 9, bytes({0, 0, 0, 20, 20, 20, 40, 40, 40}));
    EXPECT_EQ(pc.dir.read("a.pic"),
              bytes({0x34, 0x12, 4, 0, 3, 0, 0, 0, 0, 0, 0x31, 0xFF, 'M', 5, 0, 48, 0}) + palette +
                  bytes({4, 0}) + planes);
  }
  {
    test_pc::TestPc pc;
    pc.dir.write("a.tga", four_colours());
    const RunResult r = run_kelvat(pc, {"/v:g", "a.tga"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.console,
              "KELVAT 1.0\r\ngenerating frequency table a.tga,\r\n4 total colors"
              "\r\nmatching with EGA palette\r\nsorting color list of 3 colors"
              "\r\ngenerating color palette\r\ngenerating convert table"
              "\r\nconverting picture files a.tga," +
                  time_line);
    // Registers: the power-on values below the chosen colours, then black, EGA 56
    // (10, 10, 10) and EGA 7 (21, 21, 21).
    EXPECT_EQ(pc.dir.read("a.pic"),
              bytes({0x34, 0x12, 4, 0, 3, 0, 0, 0, 0, 0, 0x31, 0xFF, 'G', 3, 0, 16, 0}) +
                  bytes({0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 0, 56, 7}) + bytes({4, 0}) +
                  planes);
  }
}

// What the switches refuse, and what they print on the way out.
TEST(KelvatRun, Refusals) {
  std::string usage;
  {
    test_pc::TestPc pc;
    usage = run_kelvat(pc, {}).console;
    ASSERT_EQ(usage.substr(0, 66),
              "\r\nKELVAT - AT&T ICB/Targa 16 Picture to Vendal Picture Converter\r\n");
    ASSERT_EQ(usage.substr(usage.size() - 40), "              output picture filename.\r\n");
  }
  struct Case {
    std::vector<std::string> words;
    std::string console;
  };
  const std::string begin =
      "The beginning color (/b:) must be below the number of colors of the video mode.\r\n";
  const std::vector<Case> cases{
      {{"/x", "a.tga"}, usage},
      {{"/b4", "a.tga"}, usage},
      {{"/v:m"}, usage},  // switches without a source
      {{"/s"}, ""},
      {{"/v:q", "a.tga"}, "Not a valid video mode\r\n"},
      {{"/s", "/v:q", "a.tga"}, ""},
      {{"/v:q", "/s", "a.tga"}, "Not a valid video mode\r\n"},
      {{"/b:300", "a.tga"}, begin},
      {{"/b:256", "a.tga"}, begin},
      {{"/v:m", "/b:16", "a.tga"}, begin},
      {{"/b:-1", "a.tga"}, begin},
      {{"/n:0", "a.tga"}, "The number of colors (/n:) must be at least 1.\r\n"},
      {{"a.tga", "/s"}, "KELVAT 1.0\r\ngenerating frequency table a.tga,Cannot open input file"},
      {{"a.tga", "cut.tga"},
       "KELVAT 1.0\r\ngenerating frequency table a.tga, cut.tga,\r\n\r\ncut.tga is damaged: "
       "the file ends before all of its pixels are read.\r\n"},
      {{"a.tga", "rle.tga"},
       "KELVAT 1.0\r\ngenerating frequency table a.tga, rle.tga,\r\n\r\nrle.tgais not a TARGA "
       "or ICB 16 bit uncompressed file.\r\n"},
      // a Targa source already named like its output would be lost to it
      {{"a.tga", "X.PIC"},
       "KELVAT 1.0\r\ngenerating frequency table a.tga,\r\n\r\nx.pic would be replaced by its "
       "own output picture: rename it first.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "" : c.words[0] + " " + c.words.back());
    test_pc::TestPc pc;
    pc.dir.write("a.tga", four_colours());
    pc.dir.write("cut.tga", four_colours().substr(0, 30));
    std::string rle = four_colours();
    rle[2] = 10;
    pc.dir.write("rle.tga", rle);
    pc.dir.write("x.pic", four_colours());
    const RunResult r = run_kelvat(pc, c.words);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.console, c.console);
    EXPECT_FALSE(pc.dir.exists("a.pic"));  // refused before any output
    EXPECT_EQ(pc.dir.read("x.pic"), four_colours());
  }
}

// The clamp rules end up in the palette indices the file uses.
TEST(KelvatRun, SwitchesPlaceTheChosenColours) {
  // 300 colours, each more frequent than the next, none within combining range... of
  // a range of 0: combining is off.
  std::vector<std::uint16_t> pixels;
  for (unsigned k = 0; k < 300; ++k)
    pixels.push_back(rgb(k % 10 * 3, k / 10 % 10 * 3, k / 100 * 9));
  const std::string source = targa_file(300, 1, pixels);
  struct Case {
    std::vector<std::string> words;
    unsigned low, high;  // the indices the picture may use
    char mode;
  };
  const std::vector<Case> cases{
      {{"/c:0"}, 16, 255, 'L'},
      {{"/c:0", "/n:100"}, 16, 115, 'L'},
      {{"/c:0", "/b:200", "/n:100"}, 156, 255, 'L'},
      {{"/c:0", "/b:4", "/v:M"}, 0, 15, 'M'},
      {{"/v:M", "/c:0", "/b:4"}, 4, 15, 'M'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    test_pc::TestPc pc;
    pc.dir.write("s.tga", source);
    std::vector<std::string> words = c.words;
    words.push_back("s.tga");
    ASSERT_EQ(run_kelvat(pc, words).exit_code, 0);
    const std::string file = pc.dir.read("s.pic");
    ASSERT_GT(file.size(), 20u);
    EXPECT_EQ(file[12], c.mode);
    // Read the indices back and look at their range.
    test_pc::TestPc reader;
    reader.dir.write("s.pic", file);
    reader.data = lib::ProgramData{{readers::readers_data.image()}};
    unsigned low = 255, high = 0;
    ASSERT_EQ(reader.run([&] {
      test_pc::NearString name("s.pic");
      const std::uint16_t h = lib::file_open(name, "rb");
      const lib::near_ptr p = readers::load_vendal(h).picture;
      ASSERT_NE(p, readers::load_failed);
      const lib::Picture pic = lib::picture_at(p);
      for (unsigned x = 0; x < 300; ++x) {
        unsigned index = 0;
        for (unsigned k = 0; k <= pic.extra_planes; ++k) {
          const auto seg = static_cast<lib::segment_t>(pic.data_seg + k * pic.plane_paras);
          if (pic.bits == 8) {
            index = lib::far_peek_byte(seg, static_cast<std::uint16_t>(x));
          } else {
            const unsigned bit =
                (lib::far_peek_byte(seg, static_cast<std::uint16_t>(x / 8)) >> (7 - x % 8)) & 1;
            index |= bit << k;
          }
        }
        low = std::min(low, index);
        high = std::max(high, index);
      }
    }),
              0);
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
  }
}

// Output names replace the last extension of the file-name part only, so they land
// beside their source and numbered frames keep their numbers.
TEST(KelvatRun, OutputNames) {
  struct Case {
    std::string typed, source, output;
  };
  const std::vector<Case> cases{
      {"a.b.tga", "a.b.tga", "a.b.pic"},
      {"d.x/a.tga", "d.x/a.tga", "d.x/a.pic"},
      {"f.001.tga", "f.001.tga", "f.001.pic"},
      {"d.x\\a", "d.x/a.tga", "d.x/a.pic"},
      {"./a", "a.icb", "a.pic"},
      {"d.x/../a.tga", "a.tga", "a.pic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    test_pc::TestPc pc;
    std::filesystem::create_directories(pc.dir.file("d.x"));
    pc.dir.write(c.source, four_colours());
    ASSERT_EQ(run_kelvat(pc, {"/s", c.typed}).exit_code, 0);
    EXPECT_EQ(pc.console, "");
    EXPECT_TRUE(pc.dir.exists(c.output));
    EXPECT_FALSE(pc.dir.exists("d.pic"));
    EXPECT_FALSE(pc.dir.exists(".pic"));
  }
}

// An output that cannot be created or written stops the run with exit code 1 and a
// message naming it; the partial file is gone and earlier outputs stay.
TEST(KelvatRun, WriteFailures) {
  {
    test_pc::TestPc pc;
    pc.dir.write("a.tga", four_colours());
    pc.dir.write("b.tga", four_colours());
    std::filesystem::create_directories(pc.dir.file("b.pic"));  // cannot be created
    const RunResult r = run_kelvat(pc, {"a.tga", "b.tga"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.console.find("converting picture files a.tga, b.tga,\r\n\r\nCannot create output "
                             "file b.pic\r\n"),
              std::string::npos)
        << r.console;
    EXPECT_TRUE(pc.dir.exists("a.pic"));
  }
  if (std::filesystem::exists("/dev/full")) {
    test_pc::TestPc pc;
    pc.dir.write("a.tga", four_colours());
    std::filesystem::create_symlink("/dev/full", pc.dir.file("a.pic"));  // a full disk
    const RunResult r = run_kelvat(pc, {"a.tga"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.console.find("\r\n\r\nCannot write output file a.pic (the partial file is "
                             "removed).\r\n"),
              std::string::npos)
        << r.console;
    EXPECT_FALSE(std::filesystem::is_symlink(pc.dir.file("a.pic")));
  }
}

}  // namespace

// A word that starts with '/' and holds another '/' is an absolute host path, not a
// switch; "--" ends the switches and names no source.
TEST(KelvatRun, AbsolutePathsAndTheEndOfTheSwitches) {
  struct Case {
    std::string name;
    std::vector<std::string> words;  // "@" stands for the absolute path of a.tga
    int exit_code;
    bool converted;
  };
  const std::vector<Case> cases{
      {"absolute path", {"/s", "@"}, 0, true},
      {"absolute path after a mode", {"/s", "/v:m", "@"}, 0, true},
      {"-- before an absolute path", {"/s", "--", "@"}, 0, true},
      {"-- alone", {"/s", "--"}, 1, false},  // switches alone: the usage text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_pc::TestPc pc;
    pc.dir.write("a.tga", four_colours());
    std::vector<std::string> words;
    for (const std::string& w : c.words) words.push_back(w == "@" ? pc.dir.file("a.tga") : w);
    const RunResult r = run_kelvat(pc, words);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(pc.dir.exists("a.pic"), c.converted);
  }
  // Only a word with a second '/' is a path: "/x" stays an unknown switch.
  test_pc::TestPc pc;
  pc.dir.write("a.tga", four_colours());
  const RunResult r = run_kelvat(pc, {"/x", "a.tga"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.console.substr(0, 2), "\r\n");  // the usage text
  EXPECT_FALSE(pc.dir.exists("a.pic"));
}
