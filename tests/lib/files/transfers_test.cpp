// The exact-transfer layer: mode strings, exact reads and writes into near and far
// memory (staged through the bounce buffer at display memory), and the one pending
// error they consume.
#include "lib/files/transfers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/files/handles.h"
#include "tests/support/memory_bytes.h"
#include "tests/support/test_pc.h"

namespace {

using lib::near_ptr;
using lib::segment_t;
using test_pc::get_far;
using test_pc::get_near;
using test_pc::NearString;
using test_pc::TestPc;

// Seven is odd, so the product alone would repeat every 256 bytes and 1024-byte pieces would look
// alike. The quotient breaks that: byte 0 is 0, while byte 1024 is 7168 + 4, which gives 4, so a
// piece that lands in the wrong place shows.
std::string pattern_bytes(std::size_t count) {
  std::string s(count, '\0');
  for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// The counts of the DOS calls of one function on one handle, from call number `from`.
std::vector<std::uint16_t> dos_counts(std::size_t from, platform::DosFunction function,
                                      std::uint16_t handle) {
  std::vector<std::uint16_t> out;
  const auto& calls = lib::pc().dos_calls();
  // The recorded cx is the count asked for, not the count moved: a read of 1024 that meets the end
  // of the file still adds 1024. Calls on other handles or of other functions are passed over.
  for (std::size_t i = from; i < calls.size(); ++i)
    if (calls[i].function == function && calls[i].bx == handle) out.push_back(calls[i].cx);
  return out;
}

struct OpenCase {
  const char* mode;
  bool exists;  // f.dat holds "hello" before the open
  bool opens;
  bool asks_dos;  // false: the mode string alone decides
  std::uint8_t kind;
  std::int64_t position;
  bool reads;  // of what f.dat held before
  bool writes;
  const char* after;  // f.dat afterwards; nullptr: it does not exist
};

TEST(FileOpen, ModeStrings) {
  using lib::handle_kind::binary;
  using lib::handle_kind::text;
  // The first letter picks the action, in either case: wr empties the file and leaves nothing to
  // read, while rw keeps it and allows both, so writing XY over hello gives XYllo. The strings r+,
  // b, rt and the empty one fail before DOS is asked.
  const OpenCase cases[] = {
      {"rb", true, true, true, binary, 0, true, false, "hello"},
      {"RB", true, true, true, binary, 0, true, false, "hello"},
      {"r", true, true, true, text, 0, true, false, "hello"},
      {"rw", true, true, true, text, 0, true, true, "XYllo"},
      {"wr", true, true, true, text, 0, false, true, "XY"},
      {"wb", true, true, true, binary, 0, false, true, "XY"},
      {"Wb", false, true, true, binary, 0, false, true, "XY"},
      {"a", false, true, true, text, 0, false, true, "XY"},
      {"a", true, true, true, text, 5, false, true, "helloXY"},
      {"ab", true, true, true, binary, 5, false, true, "helloXY"},
      {"rb", false, false, true, 0, 0, false, false, nullptr},
      {"r+", true, false, false, 0, 0, false, false, "hello"},
      {"b", true, false, false, 0, 0, false, false, "hello"},
      {"", true, false, false, 0, 0, false, false, "hello"},
      {"rt", true, false, false, 0, 0, false, false, "hello"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(std::string("mode \"") + c.mode + "\"" +
                 (c.exists ? " on an existing file" : " on a missing file"));
    TestPc pc;
    pc.profile.record_dos_calls = true;
    if (c.exists) pc.dir.write("f.dat", "hello");
    pc.run([&] {
      const NearString path("f.dat");
      const NearString xy("XY");
      const std::size_t before = lib::pc().dos_calls().size();
      const std::uint16_t h = lib::file_open(path, c.mode);
      EXPECT_EQ(lib::pc().dos_calls().size() > before, c.asks_dos);
      if (!c.opens) {
        EXPECT_EQ(h, 0);
        // This leaves the lambda, not the test: the check of f.dat after the run still takes
        // place, which is how a refused open is shown to leave the file as it was.
        return;
      }
      // DOS keeps handles 0 to 4 for the standard devices, so an opened file gets 5 or more. The
      // assertion also ends the lambda here, before a bad handle can index handle_mode.
      ASSERT_GE(h, 5);
      EXPECT_EQ(lib::handle_mode()[h], c.kind);
      EXPECT_EQ(lib::file_seek(h, 0, lib::SeekOrigin::current), c.position);
      lib::StackSpace buf(2);
      EXPECT_EQ(lib::file_read(h, buf.address(), 2), c.reads ? 0 : 1);
      // A read that succeeded has moved the position by 2. Without going back, the rw case would
      // write at 2 and leave heXYo instead of XYllo.
      EXPECT_EQ(lib::file_seek(h, c.position, lib::SeekOrigin::start), c.position);
      EXPECT_EQ(lib::file_write(h, xy, 2), c.writes ? 0 : 1);
      EXPECT_EQ(lib::file_close(h), 0);
    });
    if (c.after == nullptr)
      EXPECT_FALSE(pc.dir.exists("f.dat"));
    else
      EXPECT_EQ(pc.dir.read("f.dat"), c.after);
  }
}

TEST(FileRead, ShortReadFailsWithTheBytesThatWereThere) {
  TestPc pc;
  const std::string data = pattern_bytes(60);
  pc.dir.write("f.dat", data);
  pc.run([&] {
    lib::StackSpace buf(100);
    const std::uint16_t h = lib::file_open(NearString("f.dat"), "rb");
    // Asking for 100 bytes of a 60-byte file fails, yet the 60 bytes are delivered and the
    // position moves to 60. A short count is not a DOS error, so file_error stays 0.
    EXPECT_EQ(lib::file_read(h, buf.address(), 100), 1);
    EXPECT_EQ(get_near(buf.address(), 60), data);
    EXPECT_EQ(lib::file_seek(h, 0, lib::SeekOrigin::current), 60);
    EXPECT_EQ(lib::file_error(), 0);

    EXPECT_EQ(lib::file_seek(h, 0, lib::SeekOrigin::start), 0);
    EXPECT_EQ(lib::file_read(h, buf.address(), 60), 0);
    EXPECT_EQ(lib::file_read(h, buf.address(), 1), 1);  // at the end
    EXPECT_EQ(lib::file_seek(h, 10, lib::SeekOrigin::start), 10);
    EXPECT_EQ(lib::file_read_far(h, 0x9000, 0, 51), 1);
    EXPECT_EQ(lib::file_read(9, buf.address(), 1), 1);  // not open
    EXPECT_EQ(lib::file_error(), 0);
  });
}

TEST(TakeFileError, NoMoreFilesIsNoError) {
  TestPc pc;
  pc.run([] {
    // Pairs of pending code and result. DOS code 18 means that a search has no more files, so it
    // counts as success like 0; the others give a plain 1, not the code itself, and the pending
    // word is cleared in each case.
    const std::pair<std::uint16_t, int> cases[] = {{0, 0}, {18, 0}, {2, 1}, {6, 1}, {28, 1}};
    for (const auto& [pending, result] : cases) {
      lib::file_error() = pending;
      EXPECT_EQ(lib::take_file_error(), result) << pending;
      EXPECT_EQ(lib::file_error(), 0);
    }
  });
}

// Nothing is asked of DOS for a transfer of nothing: a DOS write of 0 bytes would
// cut the file at the current position. A pending error does not make it fail.
TEST(ZeroLengthTransfer, SucceedsAndMovesNothing) {
  using Op = std::function<std::int32_t(std::uint16_t, near_ptr)>;
  // Each operation has its count fixed at 0, so the loop can treat near, far, reading and writing
  // alike. Segments 0xA000 and 0xB800 take the staged path, 0x9000 the direct one.
  const std::pair<const char*, Op> cases[] = {
      {"handle_read", [](std::uint16_t h, near_ptr b) { return lib::handle_read(h, b, 0); }},
      {"handle_write", [](std::uint16_t h, near_ptr b) { return lib::handle_write(h, b, 0); }},
      {"handle_read_far",
       [](std::uint16_t h, near_ptr b) {
         return lib::handle_read_far(h, lib::data_segment(), b, 0);
       }},
      {"handle_write_far",
       [](std::uint16_t h, near_ptr b) {
         return lib::handle_write_far(h, lib::data_segment(), b, 0);
       }},
      {"file_read", [](std::uint16_t h, near_ptr b) { return lib::file_read(h, b, 0); }},
      {"file_write", [](std::uint16_t h, near_ptr b) { return lib::file_write(h, b, 0); }},
      {"file_read_far",
       [](std::uint16_t h, near_ptr) { return lib::file_read_far(h, 0x9000, 0, 0); }},
      {"file_read_far staged",
       [](std::uint16_t h, near_ptr) { return lib::file_read_far(h, 0xA000, 0, 0); }},
      {"file_write_far",
       [](std::uint16_t h, near_ptr) { return lib::file_write_far(h, 0x9000, 0, 0); }},
      {"file_write_far staged",
       [](std::uint16_t h, near_ptr) { return lib::file_write_far(h, 0xB800, 0, 0); }},
  };
  for (const auto& c : cases) {
    const Op& op = c.second;
    SCOPED_TRACE(c.first);
    TestPc pc;
    pc.profile.record_dos_calls = true;
    pc.dir.write("f.dat", "0123456789");
    pc.run([&] {
      lib::StackSpace buf(4);
      const std::uint16_t h = lib::file_open(NearString("f.dat"), "rwb");
      ASSERT_NE(h, 0);
      // The position is in the middle of the file for a reason: a zero-byte DOS write here would
      // cut it to 0123, which the check after the run would catch.
      EXPECT_EQ(lib::file_seek(h, 4, lib::SeekOrigin::start), 4);
      const std::size_t before = lib::pc().dos_calls().size();
      // Planted after the open and the seek, so that it is the operation under test that meets it.
      // The operation must succeed all the same and clear it.
      lib::file_error() = platform::dos_error::file_not_found;
      EXPECT_EQ(op(h, buf.address()), 0);
      EXPECT_EQ(lib::file_error(), 0);
      EXPECT_EQ(lib::pc().dos_calls().size(), before);
      EXPECT_EQ(lib::file_seek(h, 0, lib::SeekOrigin::current), 4);
    });
    EXPECT_EQ(pc.dir.read("f.dat"), "0123456789");
  }
}

struct FarCase {
  segment_t seg;
  std::uint16_t off;
  std::uint16_t count;
  std::vector<std::uint16_t> pieces;  // the DOS transfers it is done as
};

// Display segments go in pieces of at most 1024, so 2500 is 1024 + 1024 + 452; ordinary memory
// goes in one transfer. With offset 0xFE00 only 512 bytes fit before the wrap; with 0xFD00 it is
// 768, and the second piece starts at offset 0x0100.
const FarCase far_cases[] = {
    {0xA000, 0x0010, 2500, {1024, 1024, 452}},
    {0xA000, 0x0000, 1024, {1024}},
    {0xB800, 0x0100, 2048, {1024, 1024}},
    {0x9000, 0x0010, 2500, {2500}},
    {0x5000, 0x0000, 1, {1}},
    // The far side wraps to offset 0 of its segment inside a piece, and between pieces.
    {0xA000, 0xFE00, 1024, {1024}},
    {0xB800, 0xFD00, 2500, {1024, 1024, 452}},
};

TEST(FileReadFar, DisplayMemoryIsStagedInPiecesOf1024) {
  const std::string data = pattern_bytes(3000);
  for (const FarCase& c : far_cases) {
    SCOPED_TRACE(testing::Message()
                 << c.count << " bytes at " << std::hex << c.seg << ":" << c.off);
    TestPc pc;
    pc.profile.record_dos_calls = true;
    pc.dir.write("f.dat", data);
    pc.run([&] {
      const std::uint16_t h = lib::file_open(NearString("f.dat"), "rb");
      // A guard byte just past the range, with the offset cut to 16 bits so that it wraps as the
      // transfer does: 0xFE00 + 1024 gives 0x0200. A read that runs too long would overwrite it.
      lib::pc().mem.write8(c.seg, static_cast<std::uint16_t>(c.off + c.count), 0xEE);
      const std::uint16_t sp = lib::stack_pointer();
      const std::size_t before = lib::pc().dos_calls().size();
      EXPECT_EQ(lib::file_read_far(h, c.seg, c.off, c.count), 0);
      EXPECT_EQ(dos_counts(before, platform::DosFunction::read, h), c.pieces);
      EXPECT_EQ(get_far(c.seg, c.off, c.count), data.substr(0, c.count));
      EXPECT_EQ(lib::pc().mem.read8(c.seg, static_cast<std::uint16_t>(c.off + c.count)), 0xEE);
      EXPECT_EQ(lib::stack_pointer(), sp);
    });
  }
}

TEST(FileReadFar, StagedReadFailsAtTheShortPiece) {
  TestPc pc;
  pc.profile.record_dos_calls = true;
  const std::string data = pattern_bytes(1500);
  pc.dir.write("f.dat", data);
  pc.run([&] {
    const std::uint16_t h = lib::file_open(NearString("f.dat"), "rb");
    const std::size_t before = lib::pc().dos_calls().size();
    EXPECT_EQ(lib::file_read_far(h, 0xA000, 0, 2500), 1);
    // The second piece gets 476 of its 1024 bytes, and the call stops there: the last piece of 452
    // is not asked for. Only the first piece's bytes are compared, so the test leaves open how
    // much of the short piece arrives.
    EXPECT_EQ(dos_counts(before, platform::DosFunction::read, h),
              (std::vector<std::uint16_t>{1024, 1024}));
    EXPECT_EQ(get_far(0xA000, 0, 1024), data.substr(0, 1024));
    EXPECT_EQ(lib::file_error(), 0);
  });
}

TEST(FileWriteFar, DisplayMemoryIsStagedInPiecesOf1024) {
  const std::string data = pattern_bytes(3000);
  for (const FarCase& c : far_cases) {
    SCOPED_TRACE(testing::Message()
                 << c.count << " bytes at " << std::hex << c.seg << ":" << c.off);
    TestPc pc;
    pc.profile.record_dos_calls = true;
    pc.run([&] {
      test_pc::put_far(c.seg, c.off, std::string_view(data).substr(0, c.count));
      const std::uint16_t h = lib::file_open(NearString("f.dat"), "wb");
      const std::size_t before = lib::pc().dos_calls().size();
      EXPECT_EQ(lib::file_write_far(h, c.seg, c.off, c.count), 0);
      EXPECT_EQ(dos_counts(before, platform::DosFunction::write, h), c.pieces);
    });
    EXPECT_EQ(pc.dir.read("f.dat"), data.substr(0, c.count));
  }
}

// A full disk takes fewer bytes than asked without reporting an error; every write
// path must still see that as a failure.
TEST(FileWrite, ShortWriteFails) {
  // On Linux /dev/full opens normally and refuses writes for lack of space, which makes it a handy
  // full disk; hosts without it skip the test.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this host";
  struct Case {
    const char* name;
    const char* mode;
    segment_t far_seg;  // 0: a near write
  };
  const Case cases[] = {
      {"binary", "wb", 0},
      {"text", "w", 0},
      {"far", "wb", 0x9000},
      {"far, staged", "wb", 0xA000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc pc;
    std::filesystem::create_symlink("/dev/full", pc.dir.file("full"));
    pc.run([&] {
      const NearString abc("abc");
      const std::uint16_t h = lib::file_open(NearString("full"), c.mode);
      ASSERT_NE(h, 0);
      if (c.far_seg == 0) {
        // The same situation seen from two layers: handle_write reports how many bytes were taken,
        // here 0 of 3, and file_write turns a count below the request into 1.
        EXPECT_EQ(lib::handle_write(h, abc, 3), 0);  // a short count, not an error
        EXPECT_EQ(lib::file_write(h, abc, 3), 1);
      } else {
        EXPECT_EQ(lib::file_write_far(h, c.far_seg, 0, 3), 1);
      }
      EXPECT_EQ(lib::file_error(), 0);
    });
  }
}

}  // namespace
