// No output of a run may replace one of its sources. Before the first output is
// written, every output name is held against every source: by name whatever its case,
// and by file, so that symbolic and hard links to a source count. A clash refuses the
// run: a message naming both files, exit code 1, and the folder exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kelvat/kelvat_driver.h"
#include "samples/sample_targa.h"
#include "tests/sweep/program_runs.h"
#include "tests/sweep/sweep_checks.h"
#include "tests/zorvel/zorvel_samples.h"
#include "zorvel/zorvel_driver.h"

namespace {

namespace fs = std::filesystem;
using program_runs::read_file;
using program_runs::write_file;

struct Case {
  std::string what;
  std::map<std::string, std::string> files;  // name -> bytes
  // Links made after the files: {name, what it points to}.
  std::vector<std::pair<std::string, std::string>> symlinks, hard_links;
  // The order matters: a link may lead to a source named before or after the one whose output
  // would replace it.
  std::vector<std::string> words;
  std::string message;  // the console line that refuses the run
};

// A snapshot to compare with a later one: each name with its bytes, and for a symbolic link its
// target in front. With a.tga linked to b.gif, the entry a.tga starts with "-> b.gif ", so a link
// replaced by a plain file shows even when the bytes agree.
std::map<std::string, std::string> folder(const std::string& dir) {
  std::map<std::string, std::string> held;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    held[name] = (fs::is_symlink(e.path()) ? "-> " + fs::read_symlink(e.path()).string() + " "
                                           : std::string()) +
                 read_file(e.path().string());
  }
  return held;
}

void check_refused(const Case& c, const std::function<program_runs::Run(const std::string&)>& run) {
  SCOPED_TRACE(c.what);
  sweep::CaseDir dir;
  for (const auto& [name, bytes] : c.files) write_file(dir.file(name), bytes);
  for (const auto& [name, to] : c.symlinks) fs::create_symlink(to, dir.file(name));
  // A symbolic link keeps its target as text, looked up from the link's own folder, so the bare
  // name is enough above; a hard link needs the path of a file that exists, so the files are
  // written first.
  for (const auto& [name, to] : c.hard_links) fs::create_hard_link(dir.file(to), dir.file(name));
  // Taken after the links and before the run, so that an output left behind, a source changed or a
  // link replaced makes the two maps differ.
  const auto before = folder(dir.path());
  const program_runs::Run r = run(dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.console.find(c.message + "\r\n"), std::string::npos) << r.console;
  EXPECT_EQ(folder(dir.path()), before);
}

// In the first case a.gif comes before the clash and has none itself: a program that checked each
// source only on reaching it would leave an a.tga behind, which the folder comparison catches.
TEST(NameClash, ZorvelRefusesTheRunBeforeItsFirstConversion) {
  const std::string a = zorvel_test::gif_sample(1).bytes, b = zorvel_test::gif_sample(2).bytes;
  const std::string replaced = " would be replaced by the output picture of ";
  const std::string own = " would be replaced by its own output picture: rename it first.";
  // The message gives names in lower case: the file and word A.TGA are reported as a.tga. The two
  // symbolic link cases differ only in the order of the words, and their message is the same.
  const Case cases[] = {
      {"a GIF with its own output's name, after a source converted first",
       {{"a.gif", a}, {"x.tga", b}, {"c.gif", a}},
       {},
       {},
       {"a.gif", "x.tga", "c.gif"},
       "x.tga" + own},
      {"an output of one source is another source by name",
       {{"a.pic", a}, {"a.tga", b}},
       {},
       {},
       {"a.pic", "a.tga"},
       "a.tga" + replaced + "a.pic: rename it first."},
      {"the same by another case",
       {{"a.gif", a}, {"A.TGA", b}},
       {},
       {},
       {"a.gif", "A.TGA"},
       "a.tga" + replaced + "a.gif: rename it first."},
      {"an output name that is a symbolic link to a later source",
       {{"a.gif", a}, {"b.gif", b}},
       {{"a.tga", "b.gif"}},
       {},
       {"a.gif", "b.gif"},
       "b.gif" + replaced + "a.gif: rename it first."},
      {"... to an earlier source",
       {{"a.gif", a}, {"b.gif", b}},
       {{"a.tga", "b.gif"}},
       {},
       {"b.gif", "a.gif"},
       "b.gif" + replaced + "a.gif: rename it first."},
      {"an output name that is a hard link to a source",
       {{"a.gif", a}, {"b.gif", b}},
       {},
       {{"a.tga", "b.gif"}},
       {"a.gif", "b.gif"},
       "b.gif" + replaced + "a.gif: rename it first."},
  };
  for (const Case& c : cases)
    check_refused(c, [&](const std::string& dir) {
      return program_runs::run_in_process(zorvel::program_data(), zorvel::zorvel_main, dir,
                                          c.words);
    });
}

TEST(NameClash, KelvatRefusesTheRunInItsFirstPass) {
  // The seed shifts red and green, so c1 and d1 hold different bytes and one written over the
  // other would show. With seed 1, red runs from 1 to 6 along a row.
  const auto targa = [](unsigned seed) {
    return sample_targa::targa_drawn(6, 4, [seed](unsigned x, unsigned y) {
      return sample_targa::rgb((x + seed) % 32, (y * 3 + seed) % 32, 7);
    });
  };
  const std::string c1 = targa(1), d1 = targa(2);
  const std::string replaced = " would be replaced by the output picture of ";
  // The source x.pic holds Targa bytes, and its output would take the same stem with .pic, its own
  // name. The words c and d carry no extension, yet the message names d.tga and c.tga.
  const Case cases[] = {
      {"a Targa file with its own output's name",
       {{"x.pic", c1}},
       {},
       {},
       {"x.pic"},
       "x.pic would be replaced by its own output picture: rename it first."},
      {"an output name that is a symbolic link to another source",
       {{"c.tga", c1}, {"d.tga", d1}},
       {{"c.pic", "d.tga"}},
       {},
       {"c.tga", "d.tga"},
       "d.tga" + replaced + "c.tga: rename it first."},
      {"... to an earlier source",
       {{"c.tga", c1}, {"d.tga", d1}},
       {{"c.pic", "d.tga"}},
       {},
       {"d.tga", "c.tga"},
       "d.tga" + replaced + "c.tga: rename it first."},
      {"an output name that is a hard link to another source",
       {{"c.tga", c1}, {"d.tga", d1}},
       {},
       {{"c.pic", "d.tga"}},
       {"c", "d"},
       "d.tga" + replaced + "c.tga: rename it first."},
      {"a source that is an earlier output by another case",
       {{"c.tga", c1}, {"C.PIC", d1}},
       {},
       {},
       {"c.tga", "c.pic"},
       "c.pic" + replaced + "c.tga: rename it first."},
  };
  for (const Case& c : cases)
    check_refused(c, [&](const std::string& dir) {
      return program_runs::run_in_process(kelvat::program_data(), kelvat::kelvat_main, dir,
                                          c.words);
    });
}

}  // namespace
