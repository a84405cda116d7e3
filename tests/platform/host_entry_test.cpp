// The shell's habits at the host entry: --help and --version, the hint for a line
// the shell expanded past what DOS passes, and the host's reason on standard error
// for a file the host refuses. The program's console bytes and exit codes stay.
#include "platform/host_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kelvat/convert.h"
#include "kelvat/kelvat_driver.h"
#include "lib/files/dir_search.h"
#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "platform/host_notes.h"
#include "readers/pcx_lines.h"
#include "samples/sample_gif.h"
#include "samples/sample_targa.h"
#include "tests/support/test_pc.h"
#include "zorvel/byte_colours.h"
#include "zorvel/four_planes.h"
#include "zorvel/zorvel_driver.h"

namespace {

const platform::HostInfo info{"zorvel", "1.0",  "[/s] source...", "Converts pictures.",
                              "*.pic",  "a.gif"};

std::vector<std::string> numbered(const std::string& stem, int n, const std::string& ext) {
  std::vector<std::string> words;
  for (int i = 1; i <= n; ++i) words.push_back(stem + std::to_string(i) + ext);
  return words;
}

std::vector<std::string> with(std::vector<std::string> front,
                              const std::vector<std::string>& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

TEST(ShellHint, OnlyForALineDosCannotPassOrTheProgramWillRefuse) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    std::string first_line;  // empty: no hint at all
  } cases[] = {
      {"no words", {}, ""},
      {"30 words", numbered("a", 30, ""), ""},
      {"31 words", numbered("a", 31, ""),
       "zorvel: the line has 31 words; the program takes at most 30."},
      {"127 characters", {std::string(127, 'a')}, ""},
      {"128 characters",
       {std::string(64, 'a'), std::string(63, 'b')},
       "zorvel: the line has 128 characters; DOS passes at most 127 to a program."},
      // Too long and too many: DOS refuses the line before the program counts words.
      {"long and many", numbered("picture", 40, ".gif"),
       "zorvel: the line has 550 characters; DOS passes at most 127 to a program."},
  };
  for (const Case& c : cases) {
    const std::string hint = platform::shell_hint(info, c.words);
    if (c.first_line.empty()) {
      EXPECT_EQ(hint, "") << c.what;
    } else {
      EXPECT_EQ(hint.substr(0, hint.find('\n')), c.first_line) << c.what;
      EXPECT_EQ(hint.back(), '\n') << c.what;
    }
  }
  // The program cuts at blanks inside a host word too: 15 host words of "x y" are 30 DOS words, one
  // more is 31.
  std::vector<std::string> pairs(15, "x y");
  EXPECT_EQ(platform::shell_hint(info, pairs), "");
  pairs.push_back("z");
  EXPECT_NE(platform::shell_hint(info, pairs), "");
}

TEST(ShellHint, SuggestsTheQuotedWildcardThatNamesTheSources) {
  struct Case {
    std::vector<std::string> words;
    std::string suggestion;
  } cases[] = {
      {numbered("a", 31, ".gif"), "zorvel '*.gif'"},
      {with({"/s"}, numbered("pics/a", 31, ".gif")), "zorvel /s 'pics/*.gif'"},
      {with({"/s", "-x"}, numbered("a", 31, ".gif")), "zorvel /s -x '*.gif'"},
      {with(numbered("a", 20, ".gif"), numbered("b", 11, ".pcx")), "zorvel '*.*'"},
      {numbered("frame", 31, ""), "zorvel '*'"},
      // Sources in different directories, or names DOS would not read as 8.3: the
      // program's usual pattern.
      {with(numbered("x/a", 20, ".gif"), numbered("y/a", 11, ".gif")), "zorvel '*.pic'"},
      {numbered("x'/a", 31, ".gif"), "zorvel '*.pic'"},
  };
  for (const Case& c : cases) {
    const std::string hint = platform::shell_hint(info, c.words);
    const std::string last = hint.substr(hint.find('\n') + 1);
    EXPECT_EQ(last,
              "zorvel: if the shell expanded a wildcard, quote it so that zorvel expands it "
              "itself: " +
                  c.suggestion + "\n")
        << c.suggestion;
  }
  // Names the program's own search would not see: no wildcard helps.
  for (const auto& words : {numbered("a.b", 31, ".gif"), numbered("it's", 31, ".gif"),
                            numbered("longer_name", 31, ".gif"), numbered("a", 31, ".jpeg")}) {
    const std::string hint = platform::shell_hint(info, words);
    EXPECT_EQ(hint.substr(hint.find('\n') + 1),
              "zorvel: its own wildcards see only DOS 8.3 names; name fewer files per run.\n")
        << words[0];
  }
}

TEST(HostHelp, NamesTheProgramItsSwitchesAndTheQuotedPattern) {
  const std::string help = platform::host_help(info);
  EXPECT_EQ(help.substr(0, help.find('\n')), "Usage: zorvel [/s] source...");
  EXPECT_NE(help.find("Converts pictures.\n"), std::string::npos);
  EXPECT_NE(help.find("  zorvel '*.pic'\n"), std::string::npos);
  EXPECT_NE(help.find("30 words and 127 characters"), std::string::npos);
  EXPECT_EQ(help.find('\r'), std::string::npos);  // a Linux text, unlike the program's
  EXPECT_EQ(platform::host_version(info, platform::host_cpu_features()), "zorvel 1.0\n");
}

// --keep-going is the host's word among the switches: taken off the line wherever it
// stands before the first source; after a source or "--" it is a name like any other.
TEST(HostWords, KeepGoingAmongTheSwitchesNeverReachesTheProgram) {
  struct Case {
    std::vector<std::string> words, left;
    bool keep_going;
  } cases[] = {
      {{"--keep-going", "a.gif"}, {"a.gif"}, true},
      {{"/s", "--keep-going", "*.gif"}, {"/s", "*.gif"}, true},
      {{"--keep-going", "/v:m", "--keep-going", "a"}, {"/v:m", "a"}, true},
      {{"a.gif", "--keep-going"}, {"a.gif", "--keep-going"}, false},
      {{"--", "--keep-going"}, {"--", "--keep-going"}, false},
      {{"/srv/a.gif", "--keep-going"}, {"/srv/a.gif", "--keep-going"}, false},
      {{"--keep-going"}, {}, true},
      {{"--keep-goin", "a"}, {"--keep-goin", "a"}, false},
  };
  for (const Case& c : cases) {
    platform::HostWords found;
    EXPECT_EQ(platform::take_host_words(c.words, found), c.left) << c.words[0];
    EXPECT_EQ(found.keep_going, c.keep_going) << c.words[0];
  }
  EXPECT_NE(platform::host_help(info).find("  --keep-going  "), std::string::npos);
}

// The hot loops each program names in --version, in the order of its main.cpp.
const platform::NamedHotLoop* const zorvel_loops[] = {
    &readers::pcx_line_decoding, &zorvel::four_plane_rows, &zorvel::byte_colour_rows};
const platform::NamedHotLoop* const kelvat_loops[] = {&kelvat::convert_table_search};

// --version names the form each of the program's hot loops runs where the CPU offers
// what it is given, and only those loops.
TEST(HostVersion, NamesTheFormOfEachHotLoopTheProgramRuns) {
  using platform::CpuFeatures;
  platform::HostInfo zorvel = info;
  zorvel.hot_loops = zorvel_loops;
  platform::HostInfo kelvat = info;
  kelvat.name = "kelvat";
  kelvat.hot_loops = kelvat_loops;
  EXPECT_EQ(platform::host_version(zorvel, CpuFeatures{}),
            "zorvel 1.0\nPCX line decoding: portable\n16-colour rows: portable\n"
            "256-colour rows: portable\n");
  EXPECT_EQ(platform::host_version(kelvat, CpuFeatures{}),
            "kelvat 1.0\nconvert table search: portable\n");
#ifdef PLATFORM_X86_FORMS
  const CpuFeatures all{.ssse3 = true, .popcnt = true, .avx2 = true, .avx512bw = true};
  EXPECT_EQ(platform::host_version(zorvel, all),
            "zorvel 1.0\n"
            "PCX line decoding: SSSE3 and POPCNT, 16 bytes at a time\n"
            "16-colour rows: AVX2, 32 pixels at a time\n"
            "256-colour rows: AVX-512, 32 pixels at a time\n");
  EXPECT_EQ(platform::host_version(zorvel, CpuFeatures{.ssse3 = true, .avx2 = true}),
            "zorvel 1.0\nPCX line decoding: portable\n16-colour rows: AVX2, 32 pixels at a time\n"
            "256-colour rows: portable\n");
  EXPECT_EQ(platform::host_version(zorvel, CpuFeatures{.ssse3 = true, .popcnt = true}),
            "zorvel 1.0\nPCX line decoding: SSSE3 and POPCNT, 16 bytes at a time\n"
            "16-colour rows: portable\n256-colour rows: portable\n");
  EXPECT_EQ(platform::host_version(kelvat, all),
            "kelvat 1.0\nconvert table search: AVX2, 32 colours at a time\n");
#endif
}

// The host's refusals that DOS has no word for leave a note naming the file; what
// DOS says fully (no such file, no such directory) leaves none. The console stays.
TEST(HostNotes, NameTheFileAndTheHostsReason) {
  struct Case {
    const char* what;
    std::string note;  // empty: none
  } cases[] = {
      {"open a directory", "cannot open 'sub': Is a directory\n"},
      {"create over a directory", "cannot create 'sub': Is a directory\n"},
      {"create over a directory named in another case", "cannot create 'sub': Is a directory\n"},
      {"open a missing file", ""},
      {"create in a missing directory", ""},
      {"open in a missing directory", ""},
  };
  for (const Case& c : cases) {
    test_pc::TestPc pc;
    ASSERT_EQ(::mkdir(pc.dir.file("sub").c_str(), 0755), 0);
    const std::string what = c.what;
    std::uint16_t handle = 1;
    platform::HostNoteCapture notes;
    pc.run([&] {
      if (what == "open a directory") handle = lib::file_open(test_pc::NearString("SUB"), "rb");
      if (what == "create over a directory")
        handle = lib::file_open(test_pc::NearString("sub"), "wb");
      if (what == "create over a directory named in another case")
        handle = lib::file_open(test_pc::NearString("SUB"), "wb");
      if (what == "open a missing file")
        handle = lib::file_open(test_pc::NearString("none.pic"), "rb");
      if (what == "create in a missing directory")
        handle = lib::file_open(test_pc::NearString("nodir/a.tga"), "wb");
      if (what == "open in a missing directory")
        handle = lib::file_open(test_pc::NearString("nodir/a.tga"), "rb");
    });
    EXPECT_EQ(handle, 0) << c.what;
    EXPECT_EQ(notes.text(), c.note) << c.what;
    EXPECT_EQ(pc.console, "") << c.what;
  }
}

// Permissions bind only an ordinary user: root opens and lists everything.
TEST(HostNotes, PermissionsAndAnUnlistableDirectory) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  test_pc::TestPc pc;
  pc.dir.write("locked.pic", "x");
  ASSERT_EQ(::chmod(pc.dir.file("locked.pic").c_str(), 0), 0);
  ASSERT_EQ(::mkdir(pc.dir.file("ro").c_str(), 0555), 0);
  ASSERT_EQ(::mkdir(pc.dir.file("hidden").c_str(), 0311), 0);
  platform::HostNoteCapture notes;
  std::uint16_t opened = 1, created = 1;
  lib::near_ptr found = 1;
  pc.run([&] {
    opened = lib::file_open(test_pc::NearString("locked.pic"), "rb");
    created = lib::file_open(test_pc::NearString("ro/a.tga"), "wb");
    found = lib::find_first_file(test_pc::NearString("hidden/*.gif"), 0);
  });
  ::chmod(pc.dir.file("ro").c_str(), 0755);
  ::chmod(pc.dir.file("hidden").c_str(), 0755);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(found, static_cast<lib::near_ptr>(0xFFFF));
  EXPECT_EQ(notes.text(),
            "cannot open 'locked.pic': Permission denied\n"
            "cannot create 'ro/a.tga': Permission denied\n"
            "cannot search 'hidden': Permission denied\n");
}

// The real programs beside the tests, stdout and stderr apart.
struct Outcome {
  int exit_code;
  std::string out, err;
};

std::filesystem::path program(const std::string& name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

Outcome run(const test_pc::TempDir& dir, const std::string& name, const std::string& arguments) {
  const std::string command = "cd '" + dir.path() + "' && '" + program(name).string() + "' " +
                              arguments + " > run.out 2> run.err";
  const int status = std::system(command.c_str());
  Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.read("run.out"), dir.read("run.err")};
  std::filesystem::remove(dir.file("run.out"));
  std::filesystem::remove(dir.file("run.err"));
  return r;
}

class Programs : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(program(GetParam())))
      GTEST_SKIP() << "no " << GetParam() << " beside the tests";
  }
};

TEST_P(Programs, HelpAndVersionAloneAnswerOnStandardOutput) {
  const std::string name = GetParam();
  test_pc::TempDir dir;
  Outcome r = run(dir, name, "--help");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.substr(0, 7 + name.size()), "Usage: " + name);
  EXPECT_EQ(r.err, "");
  r = run(dir, name, "--version");
  EXPECT_EQ(r.exit_code, 0);
  using Loops = std::span<const platform::NamedHotLoop* const>;
  const Loops loops = name == "zorvel" ? Loops(zorvel_loops) : Loops(kelvat_loops);
  EXPECT_EQ(r.out,
            name + " 1.0\n" + platform::describe_hot_loops(loops, platform::host_cpu_features()));
  // Not alone, --help is what it was on the PC: a switch the program does not know.
  const Outcome bare = run(dir, name, "");
  r = run(dir, name, "--help x");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(bare.exit_code, 1);
  EXPECT_EQ(r.out, bare.out);
  EXPECT_NE(r.out.find("\r\n"), std::string::npos);
}

// The help's example of an absolute path names a kind of file the program reads: that
// name, written at an absolute path of that form, converts.
TEST_P(Programs, TheHelpsAbsolutePathNamesAFileTheProgramReads) {
  const std::string name = GetParam();
  test_pc::TempDir dir;
  const std::string help = run(dir, name, "--help").out;
  const std::size_t at = help.find("(/srv/pics/");
  ASSERT_NE(at, std::string::npos) << help;
  const std::size_t from = at + std::string("(/srv/pics/").size();
  const std::string file = help.substr(from, help.find(')', from) - from);
  EXPECT_NE(help.find(name + " -- /" + file + " for a file at the root"), std::string::npos)
      << help;
  std::string bytes;
  if (file.ends_with(".tga")) {
    bytes = sample_targa::targa_file(2, 1, {sample_targa::rgb(1, 2, 3), 0});
  } else if (file.ends_with(".gif")) {
    sample_gif::Gif gif;
    gif.global_map = sample_gif::ramp_map(2);
    sample_gif::Image image;
    image.width = 2;
    image.height = 1;
    image.pixels = {0, 1};
    gif.images.push_back(image);
    const sample_gif::Bytes encoded = sample_gif::encode(gif);
    bytes.assign(encoded.begin(), encoded.end());
  }
  ASSERT_FALSE(bytes.empty()) << "a kind of file the test cannot write: " << file;
  dir.write(file, bytes);
  const Outcome r = run(dir, name, "'" + dir.file(file) + "'");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST_P(Programs, AnExpandedGlobKeepsTheProgramsOwnAnswerAndGetsAHint) {
  const std::string name = GetParam();
  test_pc::TempDir dir;
  for (const std::string& file : numbered("", 31, "")) dir.write(file, "");
  Outcome r = run(dir, name, "? ??");  // the shell expands: 31 words, 83 characters
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\r\nToo many arguments\r\n");
  EXPECT_EQ(r.err, name + ": the line has 31 words; the program takes at most 30.\n" + name +
                       ": if the shell expanded a wildcard, quote it so that " + name +
                       " expands it itself: " + name + " '*'\n");
  r = run(dir, name, "/s ?? ??");  // 44 names, 134 characters
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Command line too long: 134 characters, DOS passes at most 127\r\n");
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            name + ": the line has 134 characters; DOS passes at most 127 to a program.");
  EXPECT_NE(r.err.find(name + " /s '*'\n"), std::string::npos);
}

TEST_P(Programs, AFileTheHostRefusesIsNamedOnStandardError) {
  const std::string name = GetParam();
  test_pc::TempDir dir;
  // A directory where the source should be: the program says what it said on the
  // PC, and standard error adds the file and the host's reason.
  ASSERT_EQ(::mkdir(dir.file("Dir.GIF").c_str(), 0755), 0);
  const Outcome r = run(dir, name, "dir.gif");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Cannot open input file"), std::string::npos);
  EXPECT_EQ(r.err, name + ": cannot open 'Dir.GIF': Is a directory\n");
  // Silenced, the console says nothing; the host's reason still goes to standard error.
  const Outcome silent = run(dir, name, "/s dir.gif");
  EXPECT_EQ(silent.exit_code, 1);
  EXPECT_EQ(silent.out, "");
  EXPECT_EQ(silent.err, r.err);
}

TEST(KelvatBinaryNotes, AnOutputNameTakenByADirectory) {
  if (!std::filesystem::exists(program("kelvat"))) GTEST_SKIP() << "no kelvat beside the tests";
  test_pc::TempDir dir;
  dir.write("a.tga", sample_targa::targa_drawn(4, 2, [](unsigned x, unsigned y) {
              return sample_targa::rgb(x * 7, y * 9, 3);
            }));
  ASSERT_EQ(::mkdir(dir.file("a.pic").c_str(), 0755), 0);
  const Outcome r = run(dir, "kelvat", "a.tga");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kelvat: cannot create 'a.pic': Is a directory\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("a.pic")));
}

INSTANTIATE_TEST_SUITE_P(Binaries, Programs, ::testing::Values("zorvel", "kelvat"));

}  // namespace

namespace {

// The manual pages give the far memory a 640 KB PC leaves the programs: 640 KB less DOS
// below segment 0C00h, the PSP, 24 KB of code, the 64 KB data segment and one control
// block. This is that figure, as start-up leaves it.
TEST(ManualFigures, FarMemoryOfA640KPc) {
  for (const lib::ProgramData& data : {kelvat::program_data(), zorvel::program_data()}) {
    test_pc::TestPc pc;
    pc.data = data;
    std::uint16_t largest = 0;
    pc.run([&] {
      lib::far_free(lib::far_alloc(1));  // the first allocation finds the arena
      largest = lib::far_largest_free();
    });
    EXPECT_EQ(largest, 32'239);
    EXPECT_EQ(std::uint32_t{largest} * 16, 515'824u);
  }
}

}  // namespace
