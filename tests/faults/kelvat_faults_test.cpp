// KELVAT when the world gets in the way: a source it may not read, a source removed or
// cut short between its two passes, an output directory it may not write, and a disk
// that fills at every possible byte. Each ends with a message and exit code 1; the
// sources are untouched, the pictures written before stay byte for byte, and no
// partial picture is left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelvat/kelvat_driver.h"
#include "samples/sample_targa.h"
#include "tests/faults/disk_full.h"
#include "tests/faults/fault_hooks.h"
#include "tests/faults/permissions.h"
#include "tests/sweep/program_runs.h"
#include "tests/sweep/sweep_checks.h"

namespace {

using program_runs::files_in;
using program_runs::read_file;
using ProgramRun = program_runs::Run;
using program_runs::write_file;

std::string source(unsigned seed) {
  return sample_targa::targa_drawn(12, 7, [seed](unsigned x, unsigned y) {
    return sample_targa::rgb((x * 3 + seed) % 32, (y * 5 + seed) % 32, (x + y) % 32);
  });
}

ProgramRun kelvat(const std::string& dir, const std::vector<std::string>& words,
                  const std::function<void(platform::Profile&)>& tweak = {}) {
  return program_runs::run_in_process(kelvat::program_data(), kelvat::kelvat_main, dir, words,
                                      tweak);
}

// The pictures of a run that nothing disturbs, to compare the survivors with.
struct Reference {
  std::string a_pic, b_pic;
};
Reference reference(const std::vector<std::string>& words) {
  sweep::CaseDir dir;
  write_file(dir.file("a.tga"), source(1));
  write_file(dir.file("b.tga"), source(2));
  EXPECT_EQ(kelvat(dir.path(), words).exit_code, 0);
  return {read_file(dir.file("a.pic")), read_file(dir.file("b.pic"))};
}

// b.tga disappears or changes after the first pass counted it, before the second pass
// opens it again: a.pic, written first in the second pass, stays; b.pic never appears.
TEST(KelvatFaults, SourceChangedBetweenThePasses) {
  const Reference ref = reference({"a.tga", "b.tga"});
  struct Case {
    std::string what;
    std::function<void(const std::string& path)> change;
    std::string message;
  };
  const std::vector<Case> cases{
      {"removed", [](const std::string& p) { std::filesystem::remove(p); },
       "converting picture files a.tga,Cannot open input file"},
      {"cut short", [](const std::string& p) { std::filesystem::resize_file(p, 18 + 2 * 12 * 3); },
       "b.tga is damaged: the file ends before all of its pixels are read.\r\n"},
      {"made a directory",
       [](const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       },
       "Cannot open input file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sweep::CaseDir dir;
    write_file(dir.file("a.tga"), source(1));
    write_file(dir.file("b.tga"), source(2));
    const std::string b = dir.file("b.tga");
    // The second open of b.tga is the second pass's.
    const ProgramRun run = kelvat(dir.path(), {"a.tga", "b.tga"}, [&](platform::Profile& p) {
      p.before_dos_call = fault_hooks::before_open("b.tga", 2, [&] { c.change(b); });
    });
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
    EXPECT_EQ(read_file(dir.file("a.pic")), ref.a_pic);
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.pic")));
    EXPECT_EQ(read_file(dir.file("a.tga")), source(1));
  }
}

// A full disk that the host meets only when it is handed the output's bytes (where
// KELVAT goes back to patch the header, or at the close) reads as one that a DOS write
// met: the same lines, exit code and files, an earlier output kept.
TEST(KelvatFaults, AFullDiskMetAtTheCloseReadsAsOneMetByAWrite) {
  const Reference ref = reference({"a.tga", "b.tga"});
  faults::expect_full_disk_at_the_close_as_at_a_write(
      {[](const std::string& dir) {
         write_file(dir + "/a.tga", source(1));
         write_file(dir + "/b.tga", source(2));
       },
       "a.pic", static_cast<std::int64_t>(ref.a_pic.size() - 30),
       [](const std::string& dir, const std::function<void(platform::Profile&)>& tweak) {
         return kelvat(dir, {"a.tga", "b.tga"}, tweak);
       }});
}

// The disk fills after every possible number of bytes, in both layouts.
TEST(KelvatFaults, DiskFullAtEveryByte) {
  for (const std::string mode : {"/v:l", "/v:m"}) {
    SCOPED_TRACE(mode);
    const Reference ref = reference({mode, "a.tga", "b.tga"});
    faults::sweep_disk_full({"KELVAT " + mode,
                             [](const std::string& dir) {
                               write_file(dir + "/a.tga", source(1));
                               write_file(dir + "/b.tga", source(2));
                             },
                             {"a.tga", "b.tga"},
                             [&](const std::string& dir, std::int64_t space) {
                               return kelvat(dir, {mode, "a.tga", "b.tga"},
                                             [&](platform::Profile& p) { p.disk_space = space; });
                             },
                             {{"a.pic", ref.a_pic}, {"b.pic", ref.b_pic}}});
  }
}

// Permission faults, run as an unprivileged user.
class KelvatPermissions : public faults::UnprivilegedProgram {
 protected:
  void SetUp() override { start("kelvat"); }
};

TEST_F(KelvatPermissions, UnreadableSourceStopsBeforeAnythingIsWritten) {
  write_file(dir_.file("a.tga"), source(1));
  write_file(dir_.file("b.tga"), source(2));
  ::chmod(dir_.file("b.tga").c_str(), 0);
  if (!refused_reading("b.tga")) GTEST_SKIP() << "chmod 000 does not stop reading here";
  const ProgramRun r = run({"a.tga", "b.tga"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.console.find("generating frequency table a.tga,Cannot open input file"),
            std::string::npos)
      << r.console;
  // The host's reason goes to standard error beside DOS's bare "cannot open".
  EXPECT_NE(r.errors.find("b.tga"), std::string::npos) << r.errors;
  EXPECT_EQ(files_in(dir_.path()), (std::set<std::string>{"a.tga", "b.tga"}));
  EXPECT_EQ(read_file(dir_.file("a.tga")), source(1));
}

TEST_F(KelvatPermissions, ReadOnlyOutputDirectoryKeepsTheEarlierPicture) {
  const Reference ref = reference({"a.tga", "b.tga"});
  write_file(dir_.file("a.tga"), source(1));
  std::filesystem::create_directory(dir_.file("ro"));
  write_file(dir_.file("ro/b.tga"), source(2));
  ::chmod(dir_.file("ro").c_str(), 0555);
  const ProgramRun r = run({"a.tga", "ro/b.tga"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.console.find("Cannot create output file ro/b.pic\r\n"), std::string::npos)
      << r.console;
  EXPECT_EQ(read_file(dir_.file("a.pic")), ref.a_pic);
  EXPECT_EQ(files_in(dir_.file("ro")), (std::set<std::string>{"b.tga"}));
  ::chmod(dir_.file("ro").c_str(), 0755);
}

}  // namespace
