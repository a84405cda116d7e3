// The handle layer: numeric open modes, text translation, closing, positioning and
// the handles the program leaves open at exit.
#include "lib/files/handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lib/files/dos_services.h"
#include "lib/start/data_segment.h"
#include "tests/support/memory_bytes.h"
#include "tests/support/test_pc.h"

namespace {

using lib::near_ptr;
using test_pc::get_near;
using test_pc::NearString;
using test_pc::put_near;
using test_pc::TestPc;

// A DOS handle the library knows nothing of: opened straight through DOS.
std::uint16_t dos_open(near_ptr path, std::uint8_t access) {
  // Going through int21 leaves the library's handle_mode entry at closed, which is what the tests
  // of untracked handles rely on. DOS reports failure in the carry flag and otherwise returns the
  // handle in ax.
  lib::Regs r = lib::dos_regs(platform::DosFunction::open);
  r.set_al(access);
  r.dx = path;
  lib::int21(r);
  EXPECT_FALSE(r.carry);
  return r.ax;
}

// Counts the close calls that reached DOS, so a test can tell a refusal by the library from one by
// DOS. The test using it turns on record_dos_calls before the run.
std::size_t dos_closes(const platform::Machine& m) {
  const auto& calls = m.dos_calls();
  return static_cast<std::size_t>(std::count_if(
      calls.begin(), calls.end(),
      [](const platform::DosCall& c) { return c.function == platform::DosFunction::close; }));
}

// In the cases below the mode is 0 to read, 1 to write or 2 for both, and adding 4 makes the
// handle binary: 6 is binary, read and write.
struct ModeCase {
  std::uint16_t mode;
  std::uint8_t kind;
  bool reads, writes;
};

TEST(HandleOpen, ModeGivesTheKindAndTheDosAccess) {
  const ModeCase cases[] = {
      {0, lib::handle_kind::text, true, false},   {1, lib::handle_kind::text, false, true},
      {2, lib::handle_kind::text, true, true},    {4, lib::handle_kind::binary, true, false},
      {5, lib::handle_kind::binary, false, true}, {6, lib::handle_kind::binary, true, true},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    TestPc pc;
    pc.dir.write("f.dat", "abc");
    pc.run([&] {
      const NearString path("f.dat");
      lib::StackSpace buf(4);
      const std::int32_t h = lib::handle_open(path, c.mode, false);
      // Handles 0 to 4 are the standard ones, so a newly opened file gets 5 or higher.
      ASSERT_GE(h, 5);
      const auto handle = static_cast<std::uint16_t>(h);
      EXPECT_EQ(lib::handle_mode()[handle], c.kind);
      // A refused transfer is -1 in binary; the text loop just stops at 0 bytes.
      const std::int32_t refused = c.kind == lib::handle_kind::binary ? -1 : 0;
      EXPECT_EQ(lib::handle_read(handle, buf.address(), 1), c.reads ? 1 : refused);
      // Stored only after the read, which would otherwise replace the X with the file's first
      // byte.
      put_near(buf.address(), "X");
      EXPECT_EQ(lib::handle_write(handle, buf.address(), 1), c.writes ? 1 : refused);
      EXPECT_EQ(lib::handle_close(handle), 0);
      EXPECT_EQ(lib::handle_mode()[handle], lib::handle_kind::closed);
    });
    // Opening without the create flag keeps the old contents. In modes 2 and 6 the read takes the
    // 'a' first, so the X lands on the second byte; in modes 1 and 5 it lands on the first.
    EXPECT_EQ(pc.dir.read("f.dat"), c.writes ? (c.reads ? "aXc" : "Xbc") : "abc");
  }
}

TEST(HandleOpen, CreateFlagCreatesOrTruncates) {
  TestPc pc;
  pc.dir.write("old.dat", "hello");
  pc.run([] {
    const NearString old_name("old.dat"), new_name("new.dat");
    // Both opens pass the create flag: the existing file loses its "hello", and the missing one
    // comes into being. The same call without the flag fails for a missing file.
    const std::int32_t a = lib::handle_open(old_name, 5, true);
    const std::int32_t b = lib::handle_open(new_name, 5, true);
    EXPECT_GE(a, 5);
    EXPECT_GE(b, 5);
    EXPECT_EQ(lib::handle_open(NearString("missing.dat"), 4, false), -1);
    EXPECT_EQ(lib::file_error(), platform::dos_error::file_not_found);
  });
  EXPECT_EQ(pc.dir.read("old.dat"), "");
  EXPECT_TRUE(pc.dir.exists("new.dat"));
}

// The count is in the program's bytes, not the file's. Writing "A\nB" in text mode returns 3
// although four bytes reach the disk, and reading returns what is left after translation.
struct TextCase {
  const char* name;
  std::uint16_t mode;
  std::string given;     // what the program writes, or what the file holds
  std::string expected;  // what the file then holds, or what the program reads
  std::int32_t count;
};

TEST(HandleTransfer, TextModeAddsCrOnWrite) {
  const TextCase cases[] = {
      {"text", 1, "A\nB", "A\r\nB", 3},
      {"text, LFs only", 1, "\n\n", "\r\n\r\n", 2},
      {"binary", 5, "A\nB\x1A", "A\nB\x1A", 4},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc pc;
    pc.run([&] {
      lib::StackSpace buf(16);
      put_near(buf.address(), c.given);
      const auto h = static_cast<std::uint16_t>(lib::handle_create(NearString("out.txt"), c.mode));
      EXPECT_EQ(lib::handle_write(h, buf.address(), static_cast<std::uint16_t>(c.given.size())),
                c.count);
    });
    EXPECT_EQ(pc.dir.read("out.txt"), c.expected);
  }
}

TEST(HandleTransfer, TextModeDropsCrAndStopsAtCtrlZOnRead) {
  // The literals are split after \x1A because C is a hex digit and would otherwise be taken into
  // the escape.
  const TextCase cases[] = {
      {"text", 0,
       "A\r\nB\r\n\x1A"
       "C",
       "A\nB\n", 4},
      {"binary", 4,
       "A\r\nB\x1A"
       "C",
       "A\r\nB\x1A"
       "C",
       6},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc pc;
    pc.dir.write("in.txt", c.given);
    pc.run([&] {
      lib::StackSpace buf(16);
      const auto h =
          static_cast<std::uint16_t>(lib::handle_open(NearString("in.txt"), c.mode, false));
      // The read asks for more than either file holds. In text mode the eight bytes lose two CRs
      // and end at Ctrl-Z, so four arrive and the C is never delivered; in binary all six arrive.
      EXPECT_EQ(lib::handle_read(h, buf.address(), 16), c.count);
      EXPECT_EQ(get_near(buf.address(), c.expected.size()), c.expected);
    });
  }
}

// Near transfers need a handle the library opened; far ones go to DOS for any handle.
TEST(HandleTransfer, NearTransfersRefuseUntrackedHandlesFarOnesDoNot) {
  TestPc pc;
  pc.dir.write("in.dat", "abcdef");
  pc.run([] {
    lib::StackSpace buf(8);
    const std::uint16_t h = dos_open(NearString("in.dat"), 0);
    ASSERT_EQ(lib::handle_mode()[h], lib::handle_kind::closed);
    EXPECT_EQ(lib::handle_read(h, buf.address(), 2), -1);
    EXPECT_NE(lib::file_error(), 0);
    EXPECT_EQ(lib::handle_write(h, buf.address(), 2), -1);
    EXPECT_NE(lib::file_error(), 0);
    EXPECT_EQ(lib::handle_read(40, buf.address(), 2), -1);
    EXPECT_NE(lib::file_error(), 0);
    // The refused near calls moved no file position, so this read starts at the first byte. It
    // also clears the error they left.
    EXPECT_EQ(lib::handle_read_far(h, lib::data_segment(), buf.address(), 4), 4);
    EXPECT_EQ(lib::file_error(), 0);
    EXPECT_EQ(get_near(buf.address(), 4), "abcd");
  });
}

TEST(HandleClose, RefusesWhatIsNotOpenAndClosesNothing) {
  TestPc pc;
  pc.profile.record_dos_calls = true;
  pc.dir.write("in.dat", "abcdef");
  pc.run([&] {
    lib::StackSpace buf(8);
    const std::uint16_t untracked = dos_open(NearString("in.dat"), 0);
    EXPECT_EQ(lib::handle_close(untracked), -1);
    EXPECT_EQ(lib::handle_close(40), -1);
    // The library turned both closes down itself, without asking DOS.
    EXPECT_EQ(dos_closes(*pc.machine), 0u);
    // The DOS handle is still open.
    EXPECT_EQ(lib::handle_read_far(untracked, lib::data_segment(), buf.address(), 3), 3);

    const auto h = static_cast<std::uint16_t>(lib::handle_open(NearString("in.dat"), 4, false));
    EXPECT_EQ(lib::handle_close(h), 0);
    EXPECT_EQ(lib::handle_close(h), -1);  // a second close
    // Still one: the second close of h was refused before it reached DOS.
    EXPECT_EQ(dos_closes(*pc.machine), 1u);
  });
}

TEST(HandleClose, MarksTheHandleClosedEvenWhenDosObjects) {
  TestPc pc;
  pc.run([] {
    // Marking the entry by hand makes the library take 9 for its own and pass the close on to DOS,
    // which fails it. The entry must be cleared all the same, or it would stay marked as open.
    lib::handle_mode()[9] = lib::handle_kind::binary;  // DOS has no handle 9
    EXPECT_EQ(lib::handle_close(9), -1);
    EXPECT_EQ(lib::file_error(), platform::dos_error::invalid_handle);
    EXPECT_EQ(lib::handle_mode()[9], lib::handle_kind::closed);
  });
}

TEST(FileSeek, FromStartCurrentAndEnd) {
  TestPc pc;
  std::string data(100, '\0');
  // Each group of ten is shifted by three, so a position wrong by ten shows: byte 5 is '5' but
  // byte 15 is '8'.
  for (int i = 0; i < 100; ++i) data[i] = static_cast<char>('0' + i % 10 + (i / 10) * 3);
  pc.dir.write("f.dat", data);
  struct Step {
    std::int32_t offset;
    lib::SeekOrigin whence;
    std::int64_t position;
  };
  using enum lib::SeekOrigin;
  // The steps run on one handle, and those from the current position build on the step before: 10,
  // then 15, then 0. 0x12345 lies past the end of the 100-byte file, which is allowed, and needs
  // more than 16 bits; going back 0x12340 from there leaves 5.
  const Step steps[] = {
      {10, start, 10}, {5, current, 15},          {-15, current, 0},      {-10, end, 90},
      {0, end, 100},   {0x12345, start, 0x12345}, {-0x12340, current, 5},
  };
  pc.run([&] {
    lib::StackSpace buf(4);
    const auto h = static_cast<std::uint16_t>(lib::handle_open(NearString("f.dat"), 4, false));
    for (const Step& s : steps) {
      // A stale error is set before every step to show that a successful seek resets it.
      lib::file_error() = 5;
      EXPECT_EQ(lib::file_seek(h, s.offset, s.whence), s.position)
          << s.offset << " from " << static_cast<int>(s.whence);
      EXPECT_EQ(lib::file_error(), 0);
    }
    EXPECT_EQ(lib::handle_read(h, buf.address(), 3), 3);  // from position 5
    EXPECT_EQ(get_near(buf.address(), 3), data.substr(5, 3));

    EXPECT_EQ(lib::file_seek(h, 0, static_cast<lib::SeekOrigin>(3)), -1);  // no such origin
    EXPECT_NE(lib::file_error(), 0);
    EXPECT_EQ(lib::file_seek(12, 0, start), -1);
    EXPECT_EQ(lib::file_error(), platform::dos_error::invalid_handle);
  });
}

TEST(CloseAllHandles, ClosesTheProgramsFilesAndLeavesTheStandardHandles) {
  TestPc pc;
  pc.dir.write("in.dat", "abc");
  pc.run([] {
    const NearString in("in.dat");
    const auto a = static_cast<std::uint16_t>(lib::handle_open(in, 4, false));
    const auto b = static_cast<std::uint16_t>(lib::handle_create(NearString("out.dat"), 1));
    lib::close_all_handles();
    for (std::uint16_t h : {a, b}) {
      EXPECT_EQ(lib::handle_mode()[h], lib::handle_kind::closed);
      // DOS is asked directly, since a cleared handle_mode entry alone would not prove that the
      // file was closed. Carry set means DOS no longer knows the handle.
      lib::Regs r = lib::dos_regs(platform::DosFunction::close);
      r.bx = h;
      lib::int21(r);
      EXPECT_TRUE(r.carry) << "DOS handle " << h << " still open";
    }
    const std::uint8_t standard[] = {2, 2, 2, 1, 1};
    for (std::uint16_t h = 0; h < 5; ++h) EXPECT_EQ(lib::handle_mode()[h], standard[h]) << h;
    const NearString hello("hi\n");
    // Three bytes are accepted and four appear on the console, so handle 1 is still open and still
    // adds the CR.
    EXPECT_EQ(lib::handle_write(1, hello, 3), 3);
  });
  EXPECT_EQ(pc.console, "hi\r\n");
}

// Program exit closes every file the library opened; a handle it never knew of is
// left to DOS.
TEST(CloseAllHandles, ProgramExitClosesTheLibrarysFiles) {
  TestPc pc;
  pc.dir.write("in.dat", "abc");
  const int code = pc.run([] {
    const NearString in("in.dat");
    EXPECT_GE(lib::handle_open(in, 4, false), 5);
    EXPECT_GE(lib::handle_create(NearString("out.dat"), 5), 5);
    // This handle bypasses the library, so it is the one file still counted as open at exit; the
    // two opened above are closed by then.
    dos_open(in, 0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(pc.machine->open_files_at_exit(), 1);
}

}  // namespace
