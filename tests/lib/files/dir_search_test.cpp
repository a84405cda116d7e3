// The directory search through the one 43-byte search buffer.
#include "lib/files/dir_search.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>
#include <set>
#include <string>

#include "lib/files/dos_services.h"
#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "tests/support/memory_bytes.h"
#include "tests/support/test_pc.h"

namespace {

using lib::near_ptr;
using test_pc::NearString;
using test_pc::TestPc;

std::string found_name(near_ptr result) { return lib::near_ref<lib::SearchResult>(result).name; }

TEST(DirSearch, ThreeMatchesThenNoMoreFilesWhichIsNoError) {
  TestPc pc;
  // other.txt must stay out of the matches. It also holds exactly the four bytes that the last
  // line reads through a handle opened before the search, where 0 means the read succeeded.
  for (const char* name : {"one.pic", "two.pic", "three.pic"}) pc.dir.write(name, "x");
  pc.dir.write("other.txt", "abcd");
  pc.run([] {
    lib::StackSpace buf(4);
    const std::uint16_t h = lib::file_open(NearString("other.txt"), "rb");
    ASSERT_NE(h, 0);

    // A set, so the order of the matches does not matter, while a name returned twice would leave
    // too few entries and fail the comparison.
    std::set<std::string> names;
    // An error is planted first, so the 0 expected below shows that a successful search clears it.
    lib::file_error() = platform::dos_error::access_denied;
    near_ptr r = lib::find_first_file(NearString("*.pic"), 0);
    ASSERT_NE(r, lib::search_failed);
    EXPECT_EQ(r, test_pc::search_result_address());
    EXPECT_EQ(lib::file_error(), 0);
    names.insert(found_name(r));
    for (int i = 0; i < 2; ++i) {
      r = lib::find_next_file();
      ASSERT_NE(r, lib::search_failed);
      names.insert(found_name(r));
    }
    EXPECT_EQ(names, (std::set<std::string>{"ONE.PIC", "TWO.PIC", "THREE.PIC"}));

    EXPECT_EQ(lib::find_next_file(), lib::search_failed);
    EXPECT_EQ(lib::file_error(), platform::dos_error::no_more_files);
    EXPECT_EQ(lib::file_read(h, buf.address(), 4), 0);
  });
}

TEST(DirSearch, FailuresLeaveTheDosError) {
  TestPc pc;
  pc.dir.write("f.dat", "x");
  pc.run([] {
    EXPECT_EQ(lib::find_first_file(NearString("*.xyz"), 0), lib::search_failed);
    const std::uint16_t e = lib::file_error();
    EXPECT_TRUE(e == platform::dos_error::file_not_found || e == platform::dos_error::no_more_files)
        << e;

    // One path goes through a directory that does not exist, the other uses a plain file as a
    // directory; both count as a bad path, not as a missing file.
    for (const char* bad : {"nodir\\*.*", "f.dat\\*.*"}) {
      EXPECT_EQ(lib::find_first_file(NearString(bad), 0), lib::search_failed) << bad;
      EXPECT_EQ(lib::file_error(), platform::dos_error::path_not_found) << bad;
    }
  });
}

// The buffer is filled as DOS fills it: time, date and size words, then the name
// with its NUL; a full 8.3 name takes all 12 characters before the NUL.
TEST(DirSearch, FoundEntryLayout) {
  TestPc pc;
  // 70000 is more than 65535, so the size comes out right only if both of its words are filled.
  pc.dir.write("abcdefgh.xyz", std::string(70000, 'z'));
  std::tm local{};
  local.tm_year = 2021 - 1900;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 30;
  // With -1, mktime works out daylight saving itself, so the file's local time stays 13:45:30 in
  // any time zone.
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  const utimbuf times{when, when};
  ASSERT_EQ(::utime(pc.dir.file("abcdefgh.xyz").c_str(), &times), 0);
  pc.run([] {
    ASSERT_NE(lib::find_first_file(NearString("*.*"), 0), lib::search_failed);
    const platform::SearchResult& found = test_pc::search_record().result;
    // DOS keeps seconds in units of two, so 30 is stored as 15.
    EXPECT_EQ(found.time, (13 << 11) | (45 << 5) | 15);
    // Years count from 1980 and months from 1: 2021 gives 41, and tm_mon 5 gives 6.
    EXPECT_EQ(found.date, (41 << 9) | (6 << 5) | 15);
    EXPECT_EQ(found.size, 70000u);
    EXPECT_EQ(std::string(found.name, 12), "ABCDEFGH.XYZ");
    EXPECT_EQ(found.name[12], 0);
  });
}

// Another transfer area set between the calls does not break the search.
TEST(DirSearch, ContinuesAfterTheTransferAreaWasMoved) {
  TestPc pc;
  pc.dir.write("a.pic", "x");
  pc.dir.write("b.pic", "x");
  pc.run([] {
    lib::StackSpace other(64);
    const near_ptr first = lib::find_first_file(NearString("*.PIC"), 0);
    ASSERT_NE(first, lib::search_failed);
    // The name is copied now because the next match is delivered at the same address and
    // overwrites it.
    const std::string first_name = found_name(first);

    // The transfer area is moved by a direct DOS call, so find_next_file has to bring its result
    // back to the usual address by itself.
    lib::Regs r = lib::dos_regs(platform::DosFunction::set_transfer_area);
    r.dx = other.address();
    lib::int21(r);

    const near_ptr next = lib::find_next_file();
    ASSERT_NE(next, lib::search_failed);
    EXPECT_EQ(next, test_pc::search_result_address());
    EXPECT_EQ(std::set<std::string>({first_name, found_name(next)}),
              (std::set<std::string>{"A.PIC", "B.PIC"}));
  });
}

}  // namespace
