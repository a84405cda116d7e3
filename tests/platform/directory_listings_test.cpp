// Kept directory listings answer exactly as a fresh listing would, whatever another
// process does to the directory between two questions.
#include "platform/directory_listings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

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

// The outputs of a second run replace the first run's: each is written under a
// temporary name and renamed over the earlier file of the same spelling, which
// leaves the listing as it was.
TEST(DirectoryListings, OutputsRenamedOverEarlierOnesNeedNoNewListing) {
  test_pc::TempDir dir;
  if (!hn::DirectoryListings::can_keep(dir.path()))
    GTEST_SKIP() << dir.path() << " is on a file system whose listings are not kept";
  for (int i = 0; i < 50; ++i) dir.write("src" + std::to_string(i) + ".tga", "old");
  hn::DirectoryListings listings(0);
  for (int i = 0; i < 50; ++i) {
    const std::string out = "SRC" + std::to_string(i) + ".TGA";
    const std::string host = "src" + std::to_string(i) + ".tga";
    ASSERT_EQ(listings.first_match(dir.path(), out, out), host);
    dir.write("." + host + ".tmp", "new");
    fs::rename(dir.file("." + host + ".tmp"), dir.file(host));
    ASSERT_EQ(listings.first_match(dir.path(), out, out), host);
    ASSERT_EQ(listings.first_match(dir.path(), "." + host + ".TMP", "." + host + ".TMP"),
              std::nullopt);
  }
  EXPECT_EQ(listings.listings_read(), 1u);
}

// A directory named through a link: the folders on its way are watched only as the
// name spells them, so a change behind the link (here the folder above the listed one
// replaced) is told by asking where the name leads, every time.
TEST(DirectoryListings, ADirectoryNamedThroughALinkIsFollowedEveryTime) {
  test_pc::TempDir dir;
  if (!hn::DirectoryListings::can_keep(dir.path()))
    GTEST_SKIP() << dir.path() << " is on a file system whose listings are not kept";
  fs::create_directories(dir.file("real/deep/Pics"));
  touch(dir.file("real/deep/Pics/Old.gif"));
  fs::create_directory_symlink("real/deep/Pics", dir.file("link"));
  const std::string via = dir.file("link");
  hn::DirectoryListings listings(0);
  EXPECT_EQ(listings.first_match(via, "OLD.GIF", "OLD.GIF"), "Old.gif");
  // Neither the listed folder nor anything the name spells changes: only the folder
  // two above the listed one, behind the link.
  fs::rename(dir.file("real/deep"), dir.file("real/deep.old"));
  fs::create_directories(dir.file("real/deep/Pics"));
  touch(dir.file("real/deep/Pics/New.gif"));
  EXPECT_EQ(listings.first_match(via, "OLD.GIF", "OLD.GIF"), std::nullopt);
  EXPECT_EQ(listings.first_match(via, "NEW.GIF", "NEW.GIF"), "New.gif");
  // And a folder on the way as spelled, replaced above a plain name.
  const std::string plain = dir.file("real/deep/Pics");
  EXPECT_EQ(listings.first_match(plain, "NEW.GIF", "NEW.GIF"), "New.gif");
  fs::rename(dir.file("real"), dir.file("real.old"));
  fs::create_directories(plain);
  EXPECT_EQ(listings.first_match(plain, "NEW.GIF", "NEW.GIF"), std::nullopt);
}

std::set<pid_t> children_of(pid_t parent) {
  std::set<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the command may hold blanks and brackets.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) out.insert(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

// Retiring the watches waits for the host (a grace period, milliseconds on a busy
// machine) whoever closes the last descriptor of the instance. The listings hand it to
// a child process, which holds that descriptor alone and waits for this one to end.
TEST(DirectoryListings, WatchesAreRetiredByAChildHoldingNothingElse) {
  test_pc::TempDir dir;
  if (!hn::DirectoryListings::can_keep(dir.path()))
    GTEST_SKIP() << dir.path() << " is on a file system whose listings are not kept";
  const std::set<pid_t> before = children_of(::getpid());
  {
    hn::DirectoryListings listings(0);
    ASSERT_EQ(listings.first_match(dir.path(), "X", "X"), std::nullopt);
  }
  std::set<pid_t> added;
  for (const pid_t child : children_of(::getpid()))
    if (!before.contains(child)) added.insert(child);
  ASSERT_EQ(added.size(), 1u);
  const fs::path fds = fs::path("/proc") / std::to_string(*added.begin()) / "fd";
  std::vector<std::string> held;
  for (int tries = 0; tries < 200; ++tries) {  // the child closes the rest as it starts
    held.clear();
    for (const auto& e : fs::directory_iterator(fds)) held.push_back(fs::read_symlink(e.path()));
    if (held.size() == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0], "anon_inode:inotify");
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
