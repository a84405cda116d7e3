// The real build/kelvat started from a shell in a temporary directory: exit codes,
// console bytes (all but the time), and the same .pic files as the in-process run.
#include <gtest/gtest.h>
#include <sys/wait.h>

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

}  // namespace
