// The real build/kelvat started from a shell in a temporary directory: exit codes,
// console bytes (all but the time), and the same .pic files as the in-process run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvat/kelvat_driver.h"
#include "samples/sample_targa.h"
#include "tests/support/test_pc.h"

namespace {

using sample_targa::rgb;

std::filesystem::path kelvat_binary() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kelvat";
}

struct Shell {
  int exit_code;
  std::string console;
};

Shell run_binary(const test_pc::TempDir& dir, const std::string& arguments) {
  const std::string command = "cd '" + dir.path() + "' && '" + kelvat_binary().string() + "' " +
                              arguments + " > console.out 2>&1";
  const int status = std::system(command.c_str());
  Shell s{WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.read("console.out")};
  std::filesystem::remove(dir.file("console.out"));
  return s;
}

std::string source(unsigned seed) {
  return sample_targa::targa_drawn(40, 30, [seed](unsigned x, unsigned y) {
    return rgb((x + seed) % 32, y, (x * y + seed) % 32);
  });
}

class KelvatBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kelvat_binary())) GTEST_SKIP() << "no kelvat beside the tests";
  }
};

TEST_F(KelvatBinary, ConvertsLikeTheInProcessRun) {
  for (const std::string mode : {"/v:l", "/v:m", "/v:g"}) {
    SCOPED_TRACE(mode);
    test_pc::TempDir dir;
    dir.write("one.tga", source(1));
    dir.write("two.tga", source(7));
    const Shell s = run_binary(dir, mode + " one two.tga");
    EXPECT_EQ(s.exit_code, 0);
    test_pc::TestPc pc;
    pc.dir.write("one.tga", source(1));
    pc.dir.write("two.tga", source(7));
    pc.data = kelvat::program_data();
    ASSERT_EQ(pc.run_main(kelvat::kelvat_main, {mode, "one", "two.tga"}), 0);
    // The same lines up to the elapsed time, which the host clock decides.
    const std::size_t time_at = pc.console.rfind('\t');
    ASSERT_NE(time_at, std::string::npos);
    EXPECT_EQ(s.console.substr(0, time_at + 1), pc.console.substr(0, time_at + 1));
    EXPECT_EQ(s.console.substr(s.console.size() - 17), " execution time\r\n");
    EXPECT_EQ(dir.read("one.pic"), pc.dir.read("one.pic"));
    EXPECT_EQ(dir.read("two.pic"), pc.dir.read("two.pic"));
  }
}

TEST_F(KelvatBinary, WildcardsAndFailures) {
  test_pc::TempDir dir;
  dir.write("a.tga", source(2));
  dir.write("b.tga", source(3));
  Shell s = run_binary(dir, "/s '*.tga'");
  EXPECT_EQ(s.exit_code, 0);
  EXPECT_EQ(s.console, "");
  EXPECT_TRUE(dir.exists("a.pic"));
  EXPECT_TRUE(dir.exists("b.pic"));

  s = run_binary(dir, "");
  EXPECT_EQ(s.exit_code, 1);
  EXPECT_EQ(s.console.substr(0, 2), "\r\n");
  s = run_binary(dir, "/v:q a");
  EXPECT_EQ(s.exit_code, 1);
  EXPECT_EQ(s.console, "Not a valid video mode\r\n");
  // Standard error (here in the same file as standard output) names the files tried
  // and the reason in one line, which starts a line of its own after the PC's text.
  s = run_binary(dir, "missing");
  EXPECT_EQ(s.exit_code, 1);
  EXPECT_EQ(s.console,
            "KELVAT 1.0\r\ngenerating frequency tableCannot open input file\n"
            "kelvat: cannot open 'missing.icb' or 'missing.tga': No such file or directory\n");
}

// Numbered frames with long names, which a quoted wildcard cannot see: the note names
// the series that converts them, and that series, run as the note gives it (with the
// run's switch before it), converts every frame in one run.
TEST_F(KelvatBinary, TheSeriesTheWildcardNoteNamesConvertsTheFramesItLeftOut) {
  test_pc::TempDir dir;
  std::filesystem::create_directory(dir.file("walk"));
  auto frame = [](const char* stem, unsigned i, const char* ext) {
    char name[40];
    std::snprintf(name, sizeof name, "walk/%s_%04u.%s", stem, i, ext);
    return std::string(name);
  };
  for (unsigned i = 1; i <= 12; ++i) dir.write(frame("Frame", i, "TGA"), source(i));
  const std::string run_wildcard = "cd '" + dir.path() + "' && '" + kelvat_binary().string() +
                                   "' /v:m 'walk/frame_*.tga' > /dev/null 2> notes.txt";
  EXPECT_NE(std::system(run_wildcard.c_str()), 0);  // no source: the usage text, exit 1
  const std::string notes = dir.read("notes.txt");
  const std::size_t open = notes.find('`'), close = notes.find('`', open + 1);
  ASSERT_NE(close, std::string::npos) << notes;
  const std::string series = notes.substr(open + 1, close - open - 1);
  EXPECT_EQ(series, "kelvat walk/Frame_0001.TGA+12") << notes;
  EXPECT_NE(notes.find("'walk/frame_*.tga' left out 12 files"), std::string::npos) << notes;
  const Shell s = run_binary(dir, "/s /v:m " + series.substr(series.find(' ') + 1));
  EXPECT_EQ(s.exit_code, 0) << s.console;
  for (unsigned i = 1; i <= 12; ++i) EXPECT_TRUE(dir.exists(frame("frame", i, "pic"))) << i;
}

}  // namespace
