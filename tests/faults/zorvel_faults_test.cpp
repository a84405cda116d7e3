// ZORVEL when the world gets in the way: a source removed after the wildcard named it,
// a source it may not read, a directory or a read-only directory where its output
// goes, and a disk that fills at every possible byte. Each ends with a message and
// exit code 1; the sources are untouched, the Targa files written before stay byte
// for byte, and no partial output is left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "samples/sample_gif.h"
#include "samples/sample_vendal.h"
#include "tests/faults/disk_full.h"
#include "tests/faults/fault_hooks.h"
#include "tests/faults/permissions.h"
#include "tests/sweep/program_runs.h"
#include "tests/sweep/sweep_checks.h"
#include "zorvel/zorvel_driver.h"

namespace {

using program_runs::files_in;
using program_runs::read_file;
using program_runs::write_file;
using ProgramRun = program_runs::Run;

// A 16-colour Vendal picture and a 256-colour GIF, a few hundred bytes of output each.
samples::Bytes vendal_source() {
  samples::VendalSample s;
  s.width = 14;
  s.height = 9;
  s.plane_info = 0x31;
  s.video_mode = 'M';
  s.palette_type = 5;
  for (int i = 0; i < 48; ++i) s.palette.push_back(static_cast<std::uint8_t>(i * 4 / 3));
  for (int k = 0; k < 4; ++k) {
    samples::Bytes plane(2 * 9);
    for (std::size_t i = 0; i < plane.size(); ++i)
      plane[i] = static_cast<std::uint8_t>(i * (k + 3) * 17);
    s.planes.push_back(plane);
  }
  s.block_bytes = 10;
  return samples::vendal_file(s);
}

samples::Bytes gif_source() {
  sample_gif::Gif g;
  g.global_map = sample_gif::ramp_map(256);
  sample_gif::Image im;
  im.width = 13;
  im.height = 8;
  im.pixels = sample_gif::sample_pixels(13, 8, 9, 256);
  g.images.push_back(im);
  return sample_gif::encode(g);
}

void write_sources(const std::string& dir) {
  write_file(dir + "/a.pic", vendal_source());
  write_file(dir + "/b.gif", gif_source());
}

ProgramRun zorvel(const std::string& dir, const std::vector<std::string>& words,
                  const std::function<void(platform::Profile&)>& tweak = {}) {
  return program_runs::run_in_process(zorvel::program_data(), zorvel::zorvel_main, dir, words,
                                      tweak);
}

struct Reference {
  std::string a_tga, b_tga;
};
Reference reference() {
  sweep::CaseDir dir;
  write_sources(dir.path());
  EXPECT_EQ(zorvel(dir.path(), {"a", "b.gif"}).exit_code, 0);
  return {read_file(dir.file("a.tga")), read_file(dir.file("b.tga"))};
}

// The wildcards name both sources; b.gif goes before ZORVEL opens it.
TEST(ZorvelFaults, SourceRemovedAfterTheWildcardNamedIt) {
  const Reference ref = reference();
  sweep::CaseDir dir;
  write_sources(dir.path());
  const std::string b = dir.file("b.gif");
  const ProgramRun run = zorvel(dir.path(), {"a.*", "b.*"}, [&](platform::Profile& p) {
    p.before_dos_call = fault_hooks::before_open("b.gif", 1, [&] { std::filesystem::remove(b); });
  });
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.console.find("Converting: a.pic\r\nCannot open input file"), std::string::npos)
      << run.console;
  EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"a.pic", "a.tga"}));
  EXPECT_EQ(read_file(dir.file("a.tga")), ref.a_tga);
}

TEST(ZorvelFaults, DirectoryWhereTheOutputGoes) {
  const Reference ref = reference();
  sweep::CaseDir dir;
  write_sources(dir.path());
  std::filesystem::create_directory(dir.file("b.tga"));
  const ProgramRun run = zorvel(dir.path(), {"a", "b.gif"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.console.find("Cannot create output file b.tga"), std::string::npos) << run.console;
  EXPECT_EQ(read_file(dir.file("a.tga")), ref.a_tga);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("b.tga")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("b.tga")));
}

// The outcome moves from "a.tga fails" to "b.tga fails" to "done" as the space grows,
// with the message naming the file and nothing partial left.
TEST(ZorvelFaults, DiskFullAtEveryByte) {
  const Reference ref = reference();
  faults::sweep_disk_full(
      {"ZORVEL",
       write_sources,
       {"a.pic", "b.gif"},
       [](const std::string& dir, std::int64_t space) {
         return zorvel(dir, {"a", "b.gif"}, [&](platform::Profile& p) { p.disk_space = space; });
       },
       {{"a.tga", ref.a_tga}, {"b.tga", ref.b_tga}}});
}

// A full disk that the host meets only when it is handed the output's bytes (at its
// close, past the DOS writes) reads as one that a DOS write met: the same lines, exit
// code and files, an earlier output kept.
TEST(ZorvelFaults, AFullDiskMetAtTheCloseReadsAsOneMetByAWrite) {
  const Reference ref = reference();
  faults::expect_full_disk_at_the_close_as_at_a_write(
      {write_sources, "a.tga", static_cast<std::int64_t>(ref.a_tga.size() - 30),
       [](const std::string& dir, const std::function<void(platform::Profile&)>& tweak) {
         return zorvel(dir, {"a", "b.gif"}, tweak);
       }});
}

// A source whose own output name is its name (a picture file called x.tga) would be
// lost to its conversion: it is refused and stays as it was.
TEST(ZorvelFaults, SourceThatItsOutputWouldReplaceIsKept) {
  sweep::CaseDir dir;
  const samples::Bytes source = gif_source();
  write_file(dir.file("x.tga"), source);
  const ProgramRun run = zorvel(dir.path(), {"x.tga"});
  EXPECT_EQ(run.exit_code, 1) << run.console;
  EXPECT_EQ(read_file(dir.file("x.tga")), std::string(source.begin(), source.end()));
}

// A 16-colour picture of 8 x 12,000 pixels (48 KB of planes) needs a 48,000-byte row
// table in the near heap for the drawing target; a run that ends there, with the
// heap's message (or "PICTURE TOO TALL FOR ITS ROW TABLE!" from about 16,380 rows on),
// does so after the output was created, and its 18-byte header must not be left
// behind as if it were a result: the fatal exit removes the output being written.
TEST(ZorvelFaults, PictureTooTallForTheRowTableLeavesNoOutput) {
  sweep::CaseDir dir;
  samples::Bytes planes(4 * 12000, 0x5A);
  samples::Bytes file;
  samples::put16(file, static_cast<std::uint16_t>(11 + planes.size()));
  for (const std::uint16_t v : {8, 12000, 0, 0}) samples::put16(file, v);
  file.push_back(0x31);  // 1 bit, 4 planes
  samples::append(file, planes);
  write_file(dir.file("tall.blk"), file);
  const ProgramRun run = zorvel(dir.path(), {"tall.blk"});
  if (run.exit_code == 0) {
    EXPECT_EQ(program_runs::targa_problem(read_file(dir.file("tall.tga"))), "");
  } else {
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"tall.blk"})) << run.console;
  }
}

// Permission faults, run as an unprivileged user.
class ZorvelPermissions : public faults::UnprivilegedProgram {
 protected:
  void SetUp() override { start("zorvel"); }
};

TEST_F(ZorvelPermissions, UnreadableSourceKeepsTheEarlierOutput) {
  const Reference ref = reference();
  write_sources(dir_.path());
  ::chmod(dir_.file("b.gif").c_str(), 0);
  if (!refused_reading("b.gif")) GTEST_SKIP() << "chmod 000 does not stop reading here";
  const ProgramRun r = run({"a", "b.gif"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.console.find("Converting: a.pic\r\nCannot open input file"), std::string::npos)
      << r.console;
  EXPECT_EQ(read_file(dir_.file("a.tga")), ref.a_tga);
  EXPECT_EQ(files_in(dir_.path()), (std::set<std::string>{"a.pic", "a.tga", "b.gif"}));
}

TEST_F(ZorvelPermissions, ReadOnlyOutputDirectoryKeepsTheEarlierOutput) {
  const Reference ref = reference();
  write_file(dir_.file("a.pic"), vendal_source());
  std::filesystem::create_directory(dir_.file("ro"));
  write_file(dir_.file("ro/b.gif"), gif_source());
  ::chmod(dir_.file("ro").c_str(), 0555);
  const ProgramRun r = run({"a", "ro/b.gif"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.console.find("Cannot create output file ro/b.tga"), std::string::npos) << r.console;
  EXPECT_EQ(read_file(dir_.file("a.tga")), ref.a_tga);
  EXPECT_EQ(files_in(dir_.file("ro")), (std::set<std::string>{"b.gif"}));
  ::chmod(dir_.file("ro").c_str(), 0755);
}

}  // namespace
