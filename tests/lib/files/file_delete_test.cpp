#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "lib/files/handles.h"
#include "lib/files/run_names.h"
#include "lib/files/transfers.h"
#include "lib/start/program_exit.h"
#include "tests/support/test_pc.h"

namespace {

TEST(FileDelete, RemovesAFileAndReportsWhatItCannotRemove) {
  struct Case {
    const char* name;
    int result;
    std::uint16_t error;
  } cases[] = {
      {"old.pic", 0, 0},  {"OLD.PIC", 0, 0},  // names are found whatever their case
      {"none.pic", 1, 2}, {"nodir/a.pic", 1, 3}, {"sub", 1, 5},  // a directory is not a file
  };
  for (const Case& c : cases) {
    test_pc::TestPc pc;
    pc.dir.write("old.pic", "x");
    ASSERT_EQ(::mkdir(pc.dir.file("sub").c_str(), 0755), 0);
    int result = -1;
    std::uint16_t error = 0;
    pc.run([&] {
      test_pc::NearString name(c.name);
      result = lib::file_delete(name);
      error = lib::file_error();
    });
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(pc.dir.exists("old.pic"), c.result != 0) << c.name;
  }
}

// A disk with little room left takes what fits and gives a short count, which the
// exact-transfer layer turns into a failure.
TEST(DiskSpace, AFullDiskGivesAShortWrite) {
  test_pc::TestPc pc;
  pc.profile.disk_space = 5;
  int first = -1, second = -1;
  pc.run([&] {
    test_pc::NearString name("out.tga"), data("abcdefgh");
    const std::uint16_t h = lib::file_open(name, "wb");
    ASSERT_NE(h, 0);
    first = lib::file_write(h, data, 3);
    second = lib::file_write(h, data, 3);
    lib::file_close(h);
  });
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(pc.dir.read("out.tga"), "abcab");
}

}  // namespace

namespace {

// Two spellings of one name are one file; names of two files, or a name that no
// directory holds, are not. A source whose output has the other name clashes with
// itself exactly when the two name one file.
TEST(RunNames, TellsSpellingsOfOneFileFromTwoFiles) {
  struct Case {
    const char* a;
    const char* b;
    int same;
  } cases[] = {
      {"a.tga", "a.tga", 1},          {"a.tga", "A.TGA", 1},     {"a.tga", "sub/../a.tga", 1},
      {"sub\\b.pic", "SUB/B.PIC", 1}, {"new.pic", "NEW.PIC", 1},  // neither exists yet
      {"a.tga", "a.pic", 0},          {"a.tga", "sub/a.tga", 0}, {"a.tga", "nodir/a.tga", 0},
  };
  for (const Case& c : cases) {
    test_pc::TestPc pc;
    pc.dir.write("a.tga", "x");
    ASSERT_EQ(::mkdir(pc.dir.file("sub").c_str(), 0755), 0);
    pc.dir.write("sub/b.pic", "y");
    int same = -1;
    pc.run([&] {
      test_pc::NearString a(c.a), b(c.b);
      lib::RunNames names;
      const auto clash = names.add(a, b);
      same = clash && clash->own() ? 1 : clash ? 2 : 0;
    });
    EXPECT_EQ(same, c.same) << c.a << " " << c.b;
  }
}

}  // namespace

namespace {

// A failing exit removes the output still being written, whatever called it; a run
// that ends well, or an output that was completed, keeps its file.
TEST(PendingOutput, AFailingExitRemovesTheOutputBeingWritten) {
  struct Case {
    int code;
    bool completed;
    bool kept;
  } cases[] = {{1, false, false}, {0, false, true}, {1, true, true}};
  for (const Case& c : cases) {
    test_pc::TestPc pc;
    const int code = pc.run([&] {
      lib::StackSpace name_space(8);
      const lib::near_ptr name = name_space.address();
      std::memcpy(lib::near_bytes(name, 6), "a.tga", 6);
      const std::uint16_t h = lib::file_open(name, "wb");
      ASSERT_NE(h, 0);
      lib::set_pending_output(name);
      if (c.completed) {
        lib::file_close(h);
        lib::set_pending_output(0);
      }
      lib::program_exit(static_cast<std::uint16_t>(c.code));
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(pc.dir.exists("a.tga"), c.kept) << c.code << c.completed;
  }
}

}  // namespace
