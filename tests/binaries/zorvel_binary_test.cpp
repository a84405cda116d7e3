// The real build/zorvel started from a shell in a temporary directory: the same
// console bytes (all but the time) and .tga files as the in-process run, the program's
// own wildcard, exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_pc.h"
#include "tests/zorvel/zorvel_samples.h"
#include "zorvel/zorvel_driver.h"

namespace {

using namespace zorvel_test;

// /proc/self/exe is Linux's link to the running test binary, so the program is looked for beside
// it whatever the current directory is.
std::filesystem::path zorvel_binary() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zorvel";
}

struct Shell {
  int exit_code;
  std::string console;
};

// The shell gets `arguments` as they stand and splits them into words, so a wildcard meant for the
// program itself carries its own quotes, as in '*.gif'. Standard error is dropped: the console
// here is standard output alone.
Shell run_binary(const test_pc::TempDir& dir, const std::string& arguments) {
  const std::string command = "cd '" + dir.path() + "' && '" + zorvel_binary().string() + "' " +
                              arguments + " > console.out 2>/dev/null";
  const int status = std::system(command.c_str());
  // The initializers run left to right and read the console before its file is removed; -1 marks a
  // shell that did not exit normally, which no expected code matches.
  Shell s{WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.read("console.out")};
  std::filesystem::remove(dir.file("console.out"));
  return s;
}

class ZorvelBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(zorvel_binary())) GTEST_SKIP() << "no zorvel beside the tests";
  }
};

TEST_F(ZorvelBinary, ConvertsLikeTheInProcessRun) {
  test_pc::TempDir dir;
  test_pc::TestPc pc;
  std::string words;
  std::vector<std::string> list;
  for (const Sample& s : one_of_each()) {
    dir.write(s.name, s.bytes);
    pc.dir.write(s.name, s.bytes);
    words += " " + s.name;
    list.push_back(s.name);
  }
  const Shell s = run_binary(dir, words);
  EXPECT_EQ(s.exit_code, 0);
  pc.data = zorvel::program_data();
  ASSERT_EQ(pc.run_main(zorvel::zorvel_main, list), 0);
  // The last tab stands just before the elapsed time, so both consoles are compared up to and
  // including it.
  const std::size_t time_at = pc.console.rfind('\t');
  ASSERT_NE(time_at, std::string::npos);
  EXPECT_EQ(s.console.substr(0, time_at + 1), pc.console.substr(0, time_at + 1));
  // The ending is 18 characters long; on a shorter console size() - 18 would wrap round and substr
  // would throw.
  ASSERT_GE(s.console.size(), 18u);
  EXPECT_EQ(s.console.substr(s.console.size() - 18), " execution time.\r\n");
  for (const Sample& sample : one_of_each()) {
    const std::string tga = sample.name.substr(0, sample.name.find('.')) + ".tga";
    SCOPED_TRACE(tga);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole pictures.
    EXPECT_TRUE(dir.read(tga) == sample.expected);
  }
}

TEST_F(ZorvelBinary, QuotedWildcardAndExitCodes) {
  test_pc::TempDir dir;
  const Sample a = gif_sample(21), b = gif_sample(22);
  dir.write(a.name, a.bytes);
  dir.write(b.name, b.bytes);
  Shell s = run_binary(dir, "/s '*.gif'");
  EXPECT_EQ(s.exit_code, 0);
  EXPECT_EQ(s.console, "");
  EXPECT_TRUE(dir.read("pic21.tga") == a.expected);
  EXPECT_TRUE(dir.read("pic22.tga") == b.expected);

  s = run_binary(dir, "");
  EXPECT_EQ(s.exit_code, 1);
  EXPECT_EQ(s.console.substr(0, 57),
            "\r\nZORVEL - Vendal Picture to AT&T TGA Picture Converter\r\n");
  s = run_binary(dir, "missing");
  EXPECT_EQ(s.exit_code, 1);
  EXPECT_EQ(s.console, "ZORVEL 1.0\r\nCannot open input file");
  dir.write("junk.pic", "no picture here");
  s = run_binary(dir, "/s junk");
  EXPECT_EQ(s.exit_code, 1);
  EXPECT_EQ(s.console, "");
  EXPECT_FALSE(dir.exists("junk.tga"));
}

}  // namespace
