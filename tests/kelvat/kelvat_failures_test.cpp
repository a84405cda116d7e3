// Every failure of a source named on standard error, /s or not, and --keep-going over a
// batch with a failing source in the middle: a source that fails in the first pass is
// left out of the palette and the second pass, one that fails in the second pass is
// left out of that pass, and the pictures of the others are what a run without the
// failing source gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kelvat/kelvat_driver.h"
#include "platform/host_notes.h"
#include "samples/sample_targa.h"
#include "tests/support/heap_check.h"
#include "tests/support/test_pc.h"

namespace {

using sample_targa::rgb;

std::string source(unsigned seed) {
  return sample_targa::targa_drawn(12, 7, [seed](unsigned x, unsigned y) {
    return rgb((x * 3 + seed) % 32, (y * 5 + seed) % 32, (x + y + seed) % 32);
  });
}

std::string with_header(unsigned seed, void (*change)(formats::TargaHeader&)) {
  formats::TargaHeader h = formats::targa_header_for(12, 7);
  change(h);
  return sample_targa::header_bytes(h) + source(seed).substr(formats::targa_header_size);
}

// 30,000 pixels of 24 bits in one row: its row buffer does not fit in the near heap.
std::string wide_row() {
  formats::TargaHeader h = formats::targa_header_for(30000, 1);
  h.pixel_depth = 24;
  return sample_targa::header_bytes(h) + std::string(90000, '\x40');
}

// 1,000 x 700 pixels: counted in the first pass, too large a picture for the second.
std::string large() {
  return sample_targa::header_bytes(formats::targa_header_for(1000, 700)) +
         std::string(1400000, '\x21');
}

struct Outcome {
  int exit_code;
  std::string console, notes;
};

Outcome run_kelvat(test_pc::TestPc& pc, const std::vector<std::string>& words) {
  platform::HostNoteCapture notes;
  pc.data = kelvat::program_data();
  const int code = pc.run_main(kelvat::kelvat_main, words);
  EXPECT_TRUE(heap_check::mcb_chain_intact(*pc.machine));
  return {code, pc.console, notes.text()};
}

enum class Pass { first, second, alone };  // where it fails; alone: not run in a batch

struct Case {
  const char* what;
  std::string file, bytes;  // the failing source, written unless bytes is empty
  std::string word;         // as typed
  Pass pass;
  std::string console;  // with /s: only a memory message, whose figures are matched
  std::string line;     // its line on standard error; {1} and {2}: the figures
  bool prefix = false;  // the line only starts so
};

std::vector<Case> cases() {
  auto depth8 = [](formats::TargaHeader& h) { h.pixel_depth = 8; };
  auto rle = [](formats::TargaHeader& h) { h.image_type = 10; };
  auto flat = [](formats::TargaHeader& h) { h.height = 0; };
  return {
      {"missing", "", "", "missing", Pass::first, "",
       "cannot open 'missing.icb' or 'missing.tga': No such file or directory"},
      // Its first rows are counted before the file ends: the counts go with it.
      {"damaged", "cut.tga", source(3).substr(0, 18 + 12 * 2 * 4 + 5), "cut.tga", Pass::first, "",
       "cannot read 'cut.tga': damaged: the file ends before all of its pixels are read"},
      {"refused depth", "deep.tga", with_header(4, depth8), "deep.tga", Pass::first, "",
       "cannot read 'deep.tga': pixel depth 8: only 15, 16, 24 and 32 bits a pixel are read"},
      {"refused type", "rle.tga", with_header(5, rle), "rle.tga", Pass::first, "",
       "rle.tga: image type 10 (run-length packed) is not read", true},
      {"no pixels", "flat.tga", with_header(6, flat), "flat.tga", Pass::first, "",
       "cannot read 'flat.tga': no pixels: its width or height is 0"},
      {"its own output's name", "own.pic", source(7), "own.pic", Pass::first, "",
       "cannot convert 'own.pic': its own output would replace it: rename it first"},
      {"near memory", "wide.tga", wide_row(), "wide.tga", Pass::first,
       "Internal Memory allocation overflow, ([0-9]+) bytes requested,  ([0-9]+) bytes "
       "free\r\n\r\n",
       "cannot convert 'wide.tga': not enough memory in the program's 64 KB data segment ({1} "
       "bytes asked for, {2} bytes free)"},
      {"far memory", "big.tga", large(), "big.tga", Pass::second,
       "External Memory allocation overflow, ([0-9]+)k requested,  ([0-9]+)k free\r\n\r\n",
       "cannot convert 'big.tga': not enough memory on the PC ({1} KB asked for, {2} KB free)"},
      {"output cannot be created", "b.tga", source(8), "b.tga", Pass::second, "",
       "cannot create 'b.pic': Is a directory"},
      {"output cut short by a full disk", "b.tga", source(8), "b.tga", Pass::alone, "",
       "cannot write 'b.pic': not all of it could be written (is the disk full?)"},
  };
}

void prepare(test_pc::TestPc& pc, const Case& c) {
  if (!c.bytes.empty()) pc.dir.write(c.file, c.bytes);
  if (std::string(c.what) == "output cannot be created")
    std::filesystem::create_directory(pc.dir.file("b.pic"));
  if (std::string(c.what) == "output cut short by a full disk") pc.profile.disk_space = 100;
}

// What standard error should start with: the line, with the figures the console showed.
std::string expected_line(const Case& c, const std::string& console) {
  std::string line = c.line;
  if (!c.console.empty()) {
    std::smatch m;
    if (!std::regex_match(console, m, std::regex(c.console))) return "console: " + console;
    line.replace(line.find("{1}"), 3, m[1].str());
    line.replace(line.find("{2}"), 3, m[2].str());
  }
  return c.prefix ? line : line + "\n";
}

TEST(KelvatFailures, EveryFailureIsNamedUnderSilence) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    test_pc::TestPc pc;
    prepare(pc, c);
    const Outcome r = run_kelvat(pc, {"/s", c.word});
    EXPECT_EQ(r.exit_code, 1);
    if (c.console.empty()) {
      EXPECT_EQ(r.console, "");
    }
    const std::string line = expected_line(c, r.console);
    EXPECT_EQ(r.notes.substr(0, line.size()), line);
    // One line names the failure; after a refused type the commands that write a file
    // that is read follow, one indented line each.
    std::size_t naming = 0, commands = 0;
    std::istringstream lines(r.notes);
    for (std::string l; std::getline(lines, l);) ++(l.starts_with("  `") ? commands : naming);
    EXPECT_EQ(naming, 1u) << r.notes;
    EXPECT_EQ(commands, std::string(c.what) == "refused type" ? 4u : 0u) << r.notes;
  }
}

TEST(KelvatFailures, KeepGoingBuildsThePaletteOfTheOthers) {
  for (const Case& c : cases()) {
    if (c.pass == Pass::alone) continue;
    SCOPED_TRACE(c.what);
    // What the good sources become: alone for a source that fails in the first pass;
    // for one that fails in the second, after a run that counted it too and failed
    // at it last.
    test_pc::TestPc reference;
    reference.dir.write("a.tga", source(1));
    reference.dir.write("z.tga", source(2));
    std::vector<std::string> words{"/s", "a.tga", "z.tga"};
    if (c.pass == Pass::second) {
      prepare(reference, c);
      words.push_back(c.word);
    }
    EXPECT_EQ(run_kelvat(reference, words).exit_code, c.pass == Pass::second ? 1 : 0);

    test_pc::TestPc pc;
    pc.profile.keep_going = true;
    prepare(pc, c);
    pc.dir.write("a.tga", source(1));
    pc.dir.write("z.tga", source(2));
    const Outcome r = run_kelvat(pc, {"/s", "a.tga", c.word, "z.tga"});
    EXPECT_EQ(r.exit_code, 1);
    if (c.console.empty()) {
      EXPECT_EQ(r.console, "");
    }
    const std::string line = expected_line(c, r.console);
    EXPECT_EQ(r.notes.substr(0, line.size()), line);
    const std::string list = "1 of 3 sources failed: '" + c.word + "'\n";
    ASSERT_GE(r.notes.size(), list.size());
    EXPECT_EQ(r.notes.substr(r.notes.size() - list.size()), list);
    EXPECT_EQ(pc.dir.read("a.pic"), reference.dir.read("a.pic"));
    EXPECT_EQ(pc.dir.read("z.pic"), reference.dir.read("z.pic"));
    const std::string out = c.word.substr(0, c.word.find('.')) + ".pic";
    EXPECT_EQ(pc.dir.exists(out), std::string(c.what) == "output cannot be created" ||
                                      std::string(c.what) == "its own output's name");
  }
}

// The first rows of the damaged source would change the palette: the comparison above
// can tell a palette that counted them from one that did not.
TEST(KelvatFailures, ThePartialCountsOfTheDamagedSourceWouldShow) {
  test_pc::TestPc with, without;
  for (test_pc::TestPc* pc : {&with, &without}) {
    pc->dir.write("a.tga", source(1));
    pc->dir.write("z.tga", source(2));
  }
  // The rows the damaged source holds before it ends, as a whole source.
  formats::TargaHeader h = formats::targa_header_for(12, 4);
  with.dir.write("c.tga", sample_targa::header_bytes(h) + source(3).substr(18, 12 * 2 * 4));
  ASSERT_EQ(run_kelvat(with, {"/s", "a.tga", "c.tga", "z.tga"}).exit_code, 0);
  ASSERT_EQ(run_kelvat(without, {"/s", "a.tga", "z.tga"}).exit_code, 0);
  EXPECT_NE(with.dir.read("a.pic"), without.dir.read("a.pic"));
}

// The console is each source's as the PC printed it: the second pass names only the
// sources the first pass kept.
TEST(KelvatFailures, KeepGoingConsole) {
  test_pc::TestPc pc;
  pc.profile.keep_going = true;
  pc.dir.write("a.tga", source(1));
  pc.dir.write("z.tga", source(2));
  pc.dir.write("cut.tga", source(3).substr(0, 40));
  const Outcome r = run_kelvat(pc, {"a.tga", "cut.tga", "missing", "z.tga"});
  EXPECT_EQ(r.exit_code, 1);
  const std::string first_pass =
      "KELVAT 1.0\r\ngenerating frequency table a.tga, cut.tga,\r\n\r\ncut.tga is damaged: the "
      "file ends before all of its pixels are read.\r\nCannot open input file z.tga,\r\n";
  EXPECT_EQ(r.console.substr(0, first_pass.size()), first_pass);
  EXPECT_NE(r.console.find("\r\nconverting picture files a.tga, z.tga,\r\n\r\n\t"),
            std::string::npos)
      << r.console;
  EXPECT_EQ(r.notes,
            "cannot read 'cut.tga': damaged: the file ends before all of its pixels are read\n"
            "cannot open 'missing.icb' or 'missing.tga': No such file or directory\n"
            "2 of 4 sources failed: 'cut.tga', 'missing'\n");
}

// With every source failed in the first pass there is no palette to build: the run
// ends after the first pass.
TEST(KelvatFailures, KeepGoingWithNoSourceLeft) {
  test_pc::TestPc pc;
  pc.profile.keep_going = true;
  pc.dir.write("cut.tga", source(3).substr(0, 40));
  const Outcome r = run_kelvat(pc, {"cut.tga", "missing"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.console,
            "KELVAT 1.0\r\ngenerating frequency table cut.tga,\r\n\r\ncut.tga is damaged: the "
            "file ends before all of its pixels are read.\r\nCannot open input file");
  EXPECT_EQ(r.notes.substr(r.notes.rfind('\n', r.notes.size() - 2) + 1),
            "2 of 2 sources failed: 'cut.tga', 'missing'\n");
  EXPECT_FALSE(pc.dir.exists("cut.pic"));
}

// Two sources in each other's way end the whole run, --keep-going or not: leaving one
// out would still let the other's output replace it.
TEST(KelvatFailures, AClashBetweenTwoSourcesEndsTheRun) {
  test_pc::TestPc pc;
  pc.profile.keep_going = true;
  pc.dir.write("b.tga", source(1));
  pc.dir.write("b.pic", source(2));  // a Targa file under b.tga's output name
  pc.dir.write("z.tga", source(3));
  const Outcome r = run_kelvat(pc, {"/s", "b.tga", "b.pic", "z.tga"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.notes,
            "cannot convert 'b.tga': its output would replace 'b.pic': rename one first\n");
  EXPECT_EQ(pc.dir.read("b.pic"), source(2));
  EXPECT_FALSE(pc.dir.exists("z.pic"));
}

}  // namespace
