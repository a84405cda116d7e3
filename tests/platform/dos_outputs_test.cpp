// A created file appears whole or not at all: it is written under a temporary name
// beside its own and renamed over the earlier file when it is closed, or, when there
// is no earlier file, as a file of no name that its close links under its name. Until
// then the earlier file stays as it was, and giving the output up (a delete while it
// is open, a run that ends without closing it) leaves it so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "lib/files/dos_services.h"
#include "platform/host_names.h"
#include "platform/host_notes.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using lib::Regs;
using test_pc::NearString;

Regs call(platform::DosFunction function, std::uint16_t bx = 0, lib::near_ptr dx = 0,
          std::uint16_t cx = 0) {
  Regs r = lib::dos_regs(function);
  r.bx = bx;
  r.dx = dx;
  r.cx = cx;
  lib::int21(r);
  return r;
}

std::uint16_t create(const std::string& name) {
  const NearString text(name);
  const Regs r = call(platform::DosFunction::create, 0, text);
  EXPECT_FALSE(r.carry) << "creating " << name;
  return r.ax;
}

void write(std::uint16_t h, const std::string& bytes) {
  const NearString text(bytes);
  const Regs r =
      call(platform::DosFunction::write, h, text, static_cast<std::uint16_t>(bytes.size()));
  ASSERT_FALSE(r.carry);
  ASSERT_EQ(r.ax, bytes.size());
}

bool close(std::uint16_t h) { return !call(platform::DosFunction::close, h).carry; }

bool remove(const std::string& name) {
  const NearString text(name);
  return !call(platform::DosFunction::remove, 0, text).carry;
}

// A whole output written through DOS in one run: created, written, closed.
void write_through_dos(test_pc::TestPc& pc, const std::string& name, const std::string& bytes) {
  pc.run([&] {
    const std::uint16_t h = create(name);
    write(h, bytes);
    EXPECT_TRUE(close(h));
  });
}

// The names in the folder other than the ones given.
std::vector<std::string> others(const test_pc::TempDir& dir,
                                const std::vector<std::string>& known) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) found.push_back(name);
  }
  return found;
}

TEST(DosOutputs, TheEarlierFileStaysUntilTheClose) {
  test_pc::TestPc pc;
  pc.dir.write("a.tga", "earlier");
  pc.run([&] {
    const std::uint16_t h = create("A.TGA");
    write(h, "new bytes");
    EXPECT_EQ(pc.dir.read("a.tga"), "earlier");
    // Beside it, a name no directory search lists, saying who wrote it.
    const std::vector<std::string> temporary = others(pc.dir, {"a.tga"});
    ASSERT_EQ(temporary.size(), 1u);
    EXPECT_FALSE(platform::host_names::short_name(temporary[0]).has_value()) << temporary[0];
    EXPECT_NE(temporary[0].find(std::to_string(::getpid())), std::string::npos) << temporary[0];
    // What it holds so far is a beginning of what was written (the host may be handed
    // the bytes only at the close).
    EXPECT_EQ(std::string("new bytes").rfind(pc.dir.read(temporary[0]), 0), 0u);
    EXPECT_TRUE(close(h));
  });
  EXPECT_EQ(pc.dir.read("a.tga"), "new bytes");
  EXPECT_EQ(others(pc.dir, {"a.tga"}), std::vector<std::string>{});
}

// Whether the host's file system has files of no name in the folder.
bool has_unnamed_files(const test_pc::TempDir& dir) {
  const int fd = ::open(dir.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A new output has no name at all until its close where the host has unnamed files,
// and a temporary one where it has not; either way the folder shows nothing of it.
TEST(DosOutputs, ANewOutputHasNoNameUntilTheClose) {
  test_pc::TestPc pc;
  pc.run([&] {
    const std::uint16_t h = create("b.tga");
    write(h, "new bytes");
    const std::vector<std::string> seen = others(pc.dir, {});
    EXPECT_EQ(seen.size(), has_unnamed_files(pc.dir) ? 0u : 1u);
    for (const std::string& name : seen)
      EXPECT_FALSE(platform::host_names::short_name(name).has_value()) << name;
    EXPECT_TRUE(close(h));
  });
  EXPECT_EQ(pc.dir.read("b.tga"), "new bytes");
  EXPECT_EQ(others(pc.dir, {"b.tga"}), std::vector<std::string>{});
}

// A file that takes the name of a new output while it is written (another run, say)
// is replaced at the close as an earlier file is, whatever the order of the two, and
// the output is whole under its name; also through a link that pointed nowhere.
TEST(DosOutputs, AFileThatTookTheNameMeanwhileIsReplaced) {
  for (const bool dangling_link : {false, true}) {
    SCOPED_TRACE(dangling_link ? "through a link" : "by name");
    test_pc::TestPc pc;
    fs::create_directory(pc.dir.file("keep"));
    if (dangling_link) fs::create_symlink("keep/real.tga", pc.dir.file("b.tga"));
    const std::string taken = dangling_link ? "keep/real.tga" : "b.tga";
    pc.run([&] {
      const std::uint16_t h = create("b.tga");
      write(h, "ours");
      pc.dir.write(taken, "theirs");
      EXPECT_TRUE(close(h));
    });
    EXPECT_EQ(pc.dir.read(taken), "ours");
    EXPECT_EQ(fs::is_symlink(pc.dir.file("b.tga")), dangling_link);
    EXPECT_EQ(others(pc.dir, {"b.tga", "keep"}), std::vector<std::string>{});
    // Nothing beside the file in the link's folder either.
    EXPECT_EQ(std::distance(fs::directory_iterator(pc.dir.file("keep")), fs::directory_iterator()),
              dangling_link ? 1 : 0);
  }
}

// What ends an output before its close: a delete while it is open (what a program does
// with an output it could not write whole), or the end of the run.
TEST(DosOutputs, AnOutputGivenUpLeavesTheEarlierFile) {
  for (const bool earlier : {true, false}) {
    for (const bool deleted : {true, false}) {
      SCOPED_TRACE(testing::Message() << (deleted ? "deleted while open" : "never closed")
                                      << (earlier ? ", over an earlier file" : ", new"));
      test_pc::TestPc pc;
      if (earlier) pc.dir.write("a.tga", "earlier");
      pc.run([&] {
        const std::uint16_t h = create("a.tga");
        write(h, "half");
        if (deleted) {
          EXPECT_TRUE(remove("a.tga"));
          write(h, " and more");  // the handle stays usable until it is closed
          EXPECT_TRUE(close(h));
        }
      });
      EXPECT_EQ(pc.dir.exists("a.tga"), earlier);
      if (earlier) {
        EXPECT_EQ(pc.dir.read("a.tga"), "earlier");
      }
      EXPECT_EQ(others(pc.dir, {"a.tga"}), std::vector<std::string>{});
    }
  }
}

// A delete of a closed output is a delete: it removes the file.
TEST(DosOutputs, ADeleteAfterTheCloseRemovesTheFile) {
  test_pc::TestPc pc;
  pc.run([&] {
    const std::uint16_t h = create("a.tga");
    write(h, "x");
    EXPECT_TRUE(close(h));
    EXPECT_TRUE(remove("a.tga"));
  });
  EXPECT_FALSE(pc.dir.exists("a.tga"));
}

TEST(DosOutputs, TheReplacedFileKeepsItsPermissionBits) {
  for (const auto mode : {0600u, 0640u, 0664u, 0755u}) {
    test_pc::TestPc pc;
    pc.dir.write("a.tga", "earlier");
    ASSERT_EQ(::chmod(pc.dir.file("a.tga").c_str(), mode), 0);
    write_through_dos(pc, "a.tga", "new");
    struct stat st {};
    ASSERT_EQ(::stat(pc.dir.file("a.tga").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777u, mode);
    EXPECT_EQ(pc.dir.read("a.tga"), "new");
  }
}

// A new output gets what the host's mask leaves of 0666, as a file made in place would.
TEST(DosOutputs, ANewFileGetsTheBitsTheMaskLeaves) {
  const mode_t mask = ::umask(027);
  test_pc::TestPc pc;
  write_through_dos(pc, "a.tga", "new");
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(pc.dir.file("a.tga").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777u, 0640u);
}

// Only root can give a file to another owner; as anyone else the owner is the writer's.
TEST(DosOutputs, TheReplacedFileKeepsItsOwnerWhereTheHostAllows) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can keep another user's ownership";
  test_pc::TestPc pc;
  pc.dir.write("a.tga", "earlier");
  ASSERT_EQ(::chown(pc.dir.file("a.tga").c_str(), 65534, 65534), 0);
  write_through_dos(pc, "a.tga", "new");
  struct stat st {};
  ASSERT_EQ(::stat(pc.dir.file("a.tga").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

// The link stays and the file it points to is replaced, through a relative link into
// another folder and through a link to a link.
TEST(DosOutputs, ALinkIsReplacedWhereItPoints) {
  test_pc::TestPc pc;
  fs::create_directory(pc.dir.file("keep"));
  pc.dir.write("keep/real.tga", "earlier");
  fs::create_symlink("keep/real.tga", pc.dir.file("step.tga"));
  fs::create_symlink("step.tga", pc.dir.file("a.tga"));
  write_through_dos(pc, "a.tga", "new");
  EXPECT_TRUE(fs::is_symlink(pc.dir.file("a.tga")));
  EXPECT_TRUE(fs::is_symlink(pc.dir.file("step.tga")));
  EXPECT_EQ(pc.dir.read("keep/real.tga"), "new");
  EXPECT_EQ(others(pc.dir, {"a.tga", "step.tga", "keep"}), std::vector<std::string>{});
}

// A device under the name is written as it is: a rename would replace the device.
TEST(DosOutputs, ADeviceIsWrittenInPlace) {
  test_pc::TestPc pc;
  fs::create_symlink("/dev/null", pc.dir.file("a.tga"));
  pc.run([&] {
    const std::uint16_t h = create("a.tga");
    write(h, "gone");
    EXPECT_TRUE(close(h));
  });
  EXPECT_TRUE(fs::is_symlink(pc.dir.file("a.tga")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Someone who can write the folder plants the temporary name first, as a link to a
// file of theirs or of the user's: the output goes under another name, the planted
// link and its file stay as they were.
TEST(DosOutputs, APlantedTemporaryNameIsNeverOpened) {
  test_pc::TestPc pc;
  pc.dir.write("victim", "precious");
  pc.dir.write("a.tga", "earlier");
  const std::string planted = ".a.tga.dos-" + std::to_string(::getpid()) + ".tmp";
  fs::create_symlink(pc.dir.file("victim"), pc.dir.file(planted));
  write_through_dos(pc, "a.tga", "new");
  EXPECT_EQ(pc.dir.read("victim"), "precious");
  EXPECT_TRUE(fs::is_symlink(pc.dir.file(planted)));
  EXPECT_EQ(pc.dir.read("a.tga"), "new");
  EXPECT_EQ(others(pc.dir, {"a.tga", "victim", planted}), std::vector<std::string>{});
}

// A handle open on the earlier file reads that file to its end, even after the new
// one has taken the name; a handle opened afterwards reads the new one.
TEST(DosOutputs, AReaderOfTheEarlierFileKeepsIt) {
  test_pc::TestPc pc;
  pc.dir.write("a.tga", "0123456789");
  pc.run([&] {
    const NearString name("a.tga");
    const NearString buffer(std::string(16, ' '));
    Regs open = lib::dos_regs(platform::DosFunction::open);
    open.dx = name;
    lib::int21(open);
    ASSERT_FALSE(open.carry);
    EXPECT_EQ(call(platform::DosFunction::read, open.ax, buffer, 4).ax, 4);
    const std::uint16_t h = create("a.tga");
    write(h, "new");
    EXPECT_TRUE(close(h));
    EXPECT_EQ(call(platform::DosFunction::read, open.ax, buffer, 16).ax, 6);
    EXPECT_EQ(test_pc::near_string(buffer).substr(0, 6), "456789");
    EXPECT_TRUE(close(open.ax));
  });
  EXPECT_EQ(pc.dir.read("a.tga"), "new");
}

// An earlier file that may not be written is refused as when it was cut in place.
TEST(DosOutputs, AReadOnlyEarlierFileIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  test_pc::TestPc pc;
  pc.dir.write("a.tga", "earlier");
  ASSERT_EQ(::chmod(pc.dir.file("a.tga").c_str(), 0444), 0);
  platform::HostNoteCapture notes;
  pc.run([&] {
    const NearString name("a.tga");
    const Regs r = call(platform::DosFunction::create, 0, name);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, platform::dos_error::access_denied);
  });
  EXPECT_EQ(notes.text(), "cannot create 'a.tga': Permission denied\n");
  EXPECT_EQ(pc.dir.read("a.tga"), "earlier");
  EXPECT_EQ(others(pc.dir, {"a.tga"}), std::vector<std::string>{});
}

}  // namespace
