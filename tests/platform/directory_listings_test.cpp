// Kept directory listings answer exactly as a fresh listing would, whatever another
// process does to the directory between two questions.
#include "platform/directory_listings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "lib/files/dos_services.h"
#include "lib/files/transfers.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
namespace hn = platform::host_names;

void touch(const std::string& path) { std::ofstream(path) << "x"; }

constexpr const char* host_order = "";  // either spelling: whichever the host lists first

TEST(DirectoryListings, AnswersAsAFreshListingAfterEveryChange) {
  test_pc::TempDir dir;
  if (!hn::DirectoryListings::can_keep(dir.path()))
    GTEST_SKIP() << dir.path() << " is on a file system whose listings are not kept";
  // The directory is one level down, so that replacing its parent leaves the old one
  // in place, unaware that its name now leads elsewhere.
  const std::string d = dir.file("Work");
  fs::create_directory(d);
  for (const char* name : {"a.txt", "Other.PIC", "readme"}) touch(d + "/" + name);
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* name;
    const char* other;
    const char* found;  // nullptr: none
  };
  const Step steps[] = {
      {"listed", [] {}, "OTHER.pic", "OTHER.pic", "Other.PIC"},
      {"kept", [] {}, "out.tga", "out.tga", nullptr},
      {"created", [&] { touch(d + "/OUT.TGA"); }, "out.tga", "out.tga", "OUT.TGA"},
      {"a second spelling", [&] { touch(d + "/Out.tga"); }, "out.tga", "out.tga", host_order},
      {"one removed", [&] { fs::remove(d + "/OUT.TGA"); }, "OUT.tga", "OUT.tga", "Out.tga"},
      {"both removed", [&] { fs::remove(d + "/Out.tga"); }, "out.tga", "out.tga", nullptr},
      {"renamed", [&] { fs::rename(d + "/a.txt", d + "/A.Txt"); }, "a.TXT", "a.TXT", "A.Txt"},
      {"old name gone", [] {}, "A.TXT", "a.txt", "A.Txt"},
      {"no extension", [] {}, "README.", "README", "readme"},
      {"name and other, both new", [&] { touch(d + "/x."), touch(d + "/X"); }, "x.", "x",
       host_order},
      {"made a directory", [&] { fs::create_directory(d + "/Pics"); }, "PICS", "PICS", "Pics"},
      {"directory replaced",
       [&] {
         fs::rename(dir.path(), dir.path() + ".old");
         fs::create_directories(d);
         touch(d + "/New.Gif");
       },
       "new.gif", "new.gif", "New.Gif"},
      {"not in the new one", [] {}, "other.pic", "other.pic", nullptr},
      {"directory gone", [&] { fs::remove_all(d); }, "new.gif", "new.gif", nullptr},
  };
  hn::DirectoryListings listings(0);  // watched from the first listing on
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    const auto fresh = hn::first_match_listed(d, s.name, s.other);
    if (s.found == nullptr) {
      EXPECT_EQ(fresh, std::nullopt);
    } else if (s.found != host_order) {
      EXPECT_EQ(fresh, s.found);
    }
    EXPECT_EQ(listings.first_match(d, s.name, s.other), fresh);
    // Asking again changes nothing.
    EXPECT_EQ(listings.first_match(d, s.name, s.other), fresh);
  }
  fs::remove_all(dir.path() + ".old");
}

// Misses in a directory the program keeps writing to read it from the host once.
TEST(DirectoryListings, MissesAfterOurOwnCreatesNeedNoNewListing) {
  test_pc::TempDir dir;
  if (!hn::DirectoryListings::can_keep(dir.path()))
    GTEST_SKIP() << dir.path() << " is on a file system whose listings are not kept";
  for (int i = 0; i < 50; ++i) dir.write("src" + std::to_string(i) + ".gif", "");
  hn::DirectoryListings listings(0);
  for (int i = 0; i < 50; ++i) {
    const std::string out = "SRC" + std::to_string(i) + ".TGA";
    ASSERT_EQ(listings.first_match(dir.path(), out, out), std::nullopt);
    dir.write("src" + std::to_string(i) + ".tga", "");
    ASSERT_EQ(listings.first_match(dir.path(), out, out), "src" + std::to_string(i) + ".tga");
  }
  EXPECT_EQ(listings.listings_read(), 1u);
}

// A directory is watched only once reading it afresh has cost more than a watch: a
// small one is read every time, a large one a few times and then kept.
TEST(DirectoryListings, OnlyDirectoriesCostlyToReadAreWatched) {
  test_pc::TempDir small, large;
  if (!hn::DirectoryListings::can_keep(large.path()))
    GTEST_SKIP() << large.path() << " is on a file system whose listings are not kept";
  for (int i = 0; i < 10; ++i) small.write(std::to_string(i) + ".s", "");
  for (int i = 0; i < 1000; ++i) large.write(std::to_string(i) + ".l", "");
  hn::DirectoryListings listings;
  // 30 listings of 12 to 41 entries stay below what a watch is worth.
  static_assert(30 * 12 + 29 * 30 / 2 < hn::DirectoryListings::default_entries_before_watching);
  for (int i = 0; i < 30; ++i) {
    const std::string out = "OUT" + std::to_string(i);
    ASSERT_EQ(listings.first_match(small.path(), out, out), std::nullopt);
    small.write("out" + std::to_string(i), "");
  }
  EXPECT_EQ(listings.listings_read(), 30u);
  for (int i = 0; i < 50; ++i) {
    const std::string out = "OUT" + std::to_string(i);
    ASSERT_EQ(listings.first_match(large.path(), out, out), std::nullopt);
    large.write("out" + std::to_string(i), "");
    ASSERT_EQ(listings.first_match(large.path(), out, out), "out" + std::to_string(i));
  }
  EXPECT_LT(listings.listings_read(), 30u + 10u);
}

// Through DOS: a name looked up in vain, then made by another process under another
// case, is that file when the program creates it.
TEST(DirectoryListings, FileMadeMeanwhileUnderAnotherCaseIsTheOneReplaced) {
  test_pc::TestPc pc;
  pc.run([&] {
    lib::Regs r = lib::dos_regs(platform::DosFunction::open);
    const test_pc::NearString name("OUT.TGA");
    r.dx = name;
    lib::int21(r);
    ASSERT_TRUE(r.carry);  // not there yet: its directory has been listed
    pc.dir.write("out.tga", "made by someone else");
    r = lib::dos_regs(platform::DosFunction::create);
    r.dx = name;
    lib::int21(r);
    ASSERT_FALSE(r.carry);
    const test_pc::NearString xy("XY");
    lib::Regs w = lib::dos_regs(platform::DosFunction::write);
    w.bx = r.ax;
    w.cx = 2;
    w.dx = xy;
    lib::int21(w);
    r = lib::dos_regs(platform::DosFunction::close);
    r.bx = w.bx;
    lib::int21(r);
  });
  EXPECT_EQ(pc.dir.read("out.tga"), "XY");
  EXPECT_FALSE(pc.dir.exists("OUT.TGA"));
}

}  // namespace
