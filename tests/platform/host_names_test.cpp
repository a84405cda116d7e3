// DOS names over host files: case-insensitive components, both separators, the
// drive prefix, 8.3 wildcard matching, what the directory search sees, and the DOS
// error numbers the file services give.
#include "platform/host_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/files/dir_search.h"
#include "lib/files/dos_services.h"
#include "lib/files/transfers.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
namespace hn = platform::host_names;
using lib::near_ptr;
using lib::Regs;
using test_pc::NearString;
using test_pc::TestPc;

// A host name has a DOS name only when it fits eight characters, an optional dot and one to three
// more; everything else gives nullopt, not a shortened alias. So "abcdefgh.xyz" passes at 8 and 3,
// and "abcdefghi" fails at 9.
TEST(ShortName, OnlyValid83NamesAreSeenAndInUpperCase) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"readme.txt", "README.TXT"},
      {"Mixed.Pic", "MIXED.PIC"},
      {"abcdefgh.xyz", "ABCDEFGH.XYZ"},
      {"readme", "README"},
      {"a_b-c~1.$$$", "A_B-C~1.$$$"},
      {"abcdefghi", std::nullopt},  // name too long
      {"a.abcd", std::nullopt},     // extension too long
      {"a.b.c", std::nullopt},      // two dots
      {"a.", std::nullopt},         // empty extension
      {".hidden", std::nullopt},    // empty name
      {"a b.txt", std::nullopt},    // blank
      {"a+b.txt", std::nullopt},    // not a DOS name character
      {"LongFileName.pic", std::nullopt},
  };
  for (const auto& [host, dos] : cases) EXPECT_EQ(hn::short_name(host), dos) << host;
}

TEST(MatchesPattern, Dos83Wildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.*", "A.B", true},
      {"*.*", "README", true},
      {"*", "README", true},
      {"*", "README.TXT", false},  // '*' alone leaves the extension blank
      {"*.", "README", true},
      {"*.", "A.B", false},
      {"*.pic", "PICTURE.PIC", true},  // patterns are case-insensitive
      {"*.PIC", "PICTURE.PCX", false},
      {"?.PIC", "AB.PIC", false},
      {"??.PIC", "A.PIC", true},  // '?' also matches the padding
      {"A*.TXT", "ABC.TXT", true},
      {"A*.TXT", "BAC.TXT", false},
      {"A*Z.TXT", "ABC.TXT", true},  // what follows '*' in its part is ignored
      {"*.T?", "X.TX", true},
      {"*.T?", "X.TXT", false},
      {"*.T*", "X.T", true},
      {"README.TXT", "README.TX", false},
      {"LONGFILENAME.TXT", "LONGFILE.TXT", true},  // a long part is cut to 8.3
      {"PIC?????.*", "PICTURE1.GIF", true},
  };
  // The table lists the pattern first, but matches_pattern takes the name first; both are strings,
  // so swapping them would still compile.
  for (const Case& c : cases)
    EXPECT_EQ(hn::matches_pattern(c.name, c.pattern), c.matches) << c.pattern << " / " << c.name;
}

// Opens through INT 21h function 3Dh, with the access mode in AL and the name's address in DX. On
// return a clear carry means AX holds the handle; a set carry means AX holds a DOS error number.
Regs dos_open(near_ptr path, std::uint8_t access) {
  Regs r = lib::dos_regs(0x3D);
  r.set_al(access);
  r.dx = path;
  lib::int21(r);
  return r;
}

// Function 3Ch creates the file, or empties one that exists, and reports through carry and AX just
// as dos_open does.
Regs dos_create(near_ptr path) {
  Regs r = lib::dos_regs(0x3C);
  r.dx = path;
  lib::int21(r);
  return r;
}

void dos_close(std::uint16_t handle) {
  Regs r = lib::dos_regs(0x3E);
  r.bx = handle;
  lib::int21(r);
}

// The bytes of a file opened through DOS by this name, or nothing when it does not open.
std::optional<std::string> read_through_dos(const std::string& dos_path) {
  // Access 0 is read-only. The temporary NearString lives until the end of this statement, so the
  // name is still there while the interrupt runs.
  const Regs opened = dos_open(NearString(dos_path), 0);
  if (opened.carry) return std::nullopt;
  lib::StackSpace buf(64);
  // The count in CX equals the buffer's size, so a file longer than 64 bytes would come back as
  // its first 64 only.
  Regs r = lib::dos_regs(0x3F);
  r.bx = opened.ax;
  r.cx = 64;
  r.dx = buf.address();
  lib::int21(r);
  // AX is the number of bytes actually read. The string must be built here, before r is reused for
  // the close and its AX is lost.
  std::string out(reinterpret_cast<const char*>(lib::near_bytes(buf.address(), r.ax)), r.ax);
  r = lib::dos_regs(0x3E);
  r.bx = opened.ax;
  lib::int21(r);
  return out;
}

// Gives a host path the look of a DOS one: "sub/a.txt" becomes "SUB\A.TXT". Only ASCII letters
// change, whatever the locale.
std::string as_dos_path(std::string host) {
  std::replace(host.begin(), host.end(), '/', '\\');
  for (char& c : host) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
  return host;
}

TEST(HostNames, EveryComponentIsFoundRegardlessOfCase) {
  TestPc pc;
  fs::create_directories(pc.dir.file("Sub/Deep"));
  pc.dir.write("Sub/Deep/File.Txt", "deep");
  // The last two spellings hold the test directory's whole host path in upper case, so the
  // directories above it must be found regardless of case too, with and without a drive.
  const std::vector<std::string> spellings = {
      "Sub/Deep/File.Txt",
      "sub\\deep\\file.txt",
      "SUB/DEEP/FILE.TXT",
      "sUb\\Deep/fILE.tXT",
      "c:sub\\deep\\file.txt",  // a drive prefix means the current drive
      "Z:SUB/DEEP/FILE.TXT",
      "sub\\deep\\..\\DEEP\\.\\file.txt",
      as_dos_path(pc.dir.file("sub/deep/file.txt")),
      "C:" + as_dos_path(pc.dir.file("sub/deep/file.txt")),
  };
  pc.run([&] {
    for (const std::string& s : spellings) EXPECT_EQ(read_through_dos(s), "deep") << s;
  });
}

TEST(HostNames, ExistingFileUnderAnotherCaseIsTheOneReplaced) {
  TestPc pc;
  fs::create_directory(pc.dir.file("Sub"));
  pc.dir.write("Data.Bin", "old contents");
  pc.run([] {
    const NearString xy("XY");
    std::uint16_t h = lib::file_open(NearString("DATA.BIN"), "wb");
    // A zero handle means the open failed. ASSERT_NE leaves only this lambda, so the directory
    // checks after the run still take place.
    ASSERT_NE(h, 0);
    EXPECT_EQ(lib::file_write(h, xy, 2), 0);
    lib::file_close(h);
    // SUB must resolve to the existing Sub, while a last component that matches nothing keeps the
    // case it was given.
    for (const char* created : {"NewOne.Txt", "SUB\\Inner.TXT"}) {
      h = lib::file_open(NearString(created), "wb");
      EXPECT_NE(h, 0) << created;
      lib::file_close(h);
    }
  });
  std::vector<std::string> top, sub;
  for (const auto& e : fs::directory_iterator(pc.dir.path())) top.push_back(e.path().filename());
  for (const auto& e : fs::directory_iterator(pc.dir.file("Sub")))
    sub.push_back(e.path().filename());
  // The host lists entries in no set order, so they are sorted before comparing. A second entry
  // such as DATA.BIN or SUB would show that the lookup had missed the existing one.
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"Data.Bin", "NewOne.Txt", "Sub"}));
  EXPECT_EQ(sub, (std::vector<std::string>{"Inner.TXT"}));
  // Two bytes replace twelve, so this also shows that "wb" emptied the file first.
  EXPECT_EQ(pc.dir.read("Data.Bin"), "XY");
}

// "NAME." is how a DOS user names a file without extension.
TEST(HostNames, TrailingDotMeansNoExtension) {
  TestPc pc;
  pc.dir.write("readme", "plain");
  pc.run([] {
    EXPECT_EQ(read_through_dos("README."), "plain");
    const Regs r = dos_create(NearString("out."));
    EXPECT_FALSE(r.carry);
    dos_close(r.ax);  // a created file takes its name when it is closed
  });
  EXPECT_TRUE(pc.dir.exists("out"));
  EXPECT_FALSE(pc.dir.exists("out."));
}

TEST(HostNames, DosErrorNumbers) {
  TestPc pc;
  fs::create_directory(pc.dir.file("sub"));
  pc.dir.write("sub/file.txt", "x");
  struct Case {
    const char* path;
    bool create;
    std::uint16_t error;
  };
  // A missing last component gives file_not_found, but a directory on the way that is missing or
  // is a file gives path_not_found, for create as well as open.
  const Case cases[] = {
      {"missing.txt", false, platform::dos_error::file_not_found},
      {"SUB\\missing.txt", false, platform::dos_error::file_not_found},
      {"nodir\\file.txt", false, platform::dos_error::path_not_found},
      {"nodir\\file.txt", true, platform::dos_error::path_not_found},
      {"sub\\file.txt\\x", false, platform::dos_error::path_not_found},  // a file on the way
      {"sub", false, platform::dos_error::access_denied},                // a directory
      {"SUB", true, platform::dos_error::access_denied},
  };
  pc.run([&] {
    for (const Case& c : cases) {
      const NearString path(c.path);
      const Regs r = c.create ? dos_create(path) : dos_open(path, 0);
      EXPECT_TRUE(r.carry) << c.path;
      EXPECT_EQ(r.ax, c.error) << (c.create ? "create " : "open ") << c.path;
    }
    lib::StackSpace buf(4);
    // Close, read, write and seek in turn. Count and buffer are valid, which leaves the handle as
    // the reason for refusal.
    for (const std::uint8_t function : {0x3E, 0x3F, 0x40, 0x42}) {
      // 300 does not fit in a byte: cut to 8 bits it would be 44, so the full BX has to be
      // checked.
      for (const std::uint16_t handle : {9, 300}) {
        Regs r = lib::dos_regs(function);
        r.bx = handle;
        r.cx = 1;
        r.dx = buf.address();
        lib::int21(r);
        EXPECT_TRUE(r.carry);
        EXPECT_EQ(r.ax, platform::dos_error::invalid_handle)
            << "function " << int{function} << " handle " << handle;
      }
    }
  });
  // The refused create must not have made the missing directory.
  EXPECT_FALSE(pc.dir.exists("nodir"));
}

// Collects names until search_failed. find_next_file takes no argument and continues the search
// that find_first_file began, so each name is copied out before the next call.
std::vector<std::string> search_all(const std::string& pattern, std::uint16_t attributes) {
  std::vector<std::string> out;
  for (near_ptr r = lib::find_first_file(NearString(pattern), attributes); r != lib::search_failed;
       r = lib::find_next_file())
    out.push_back(lib::near_ref<lib::SearchResult>(r).name);
  return out;
}

// The DOS names of the given host entries of dir, in the order the host lists them.
std::vector<std::string> in_host_order(const std::string& dir,
                                       const std::map<std::string, std::string>& shown) {
  std::vector<std::string> out;
  // Walking the directory, not the map, gives the host's order; entries missing from the map are
  // skipped.
  for (const auto& e : fs::directory_iterator(dir)) {
    const auto it = shown.find(e.path().filename());
    if (it != shown.end()) out.push_back(it->second);
  }
  return out;
}

TEST(HostNames, SearchSeesUpperCase83NamesInHostOrder) {
  TestPc pc;
  for (const char* name :
       {"Alpha.pic", "beta.PIC", "readme", "LongFileName.pic", "a.b.pic", "x.pict", "Pic2.gif"})
    pc.dir.write(name, "x");
  // A directory whose name matches "*.pic" is listed only when the search asks for attribute 0x10,
  // the directory bit.
  fs::create_directories(pc.dir.file("sub.pic"));
  fs::create_directories(pc.dir.file("Deep"));
  pc.dir.write("Deep/In.txt", "x");
  struct Case {
    const char* pattern;
    std::uint16_t attributes;
    std::map<std::string, std::string> shown;  // host name -> DOS name
    const char* dir;
  };
  const Case cases[] = {
      {"*.pic", 0, {{"Alpha.pic", "ALPHA.PIC"}, {"beta.PIC", "BETA.PIC"}}, ""},
      {"*.pic",
       0x10,
       {{"Alpha.pic", "ALPHA.PIC"}, {"beta.PIC", "BETA.PIC"}, {"sub.pic", "SUB.PIC"}},
       ""},
      {"*", 0, {{"readme", "README"}}, ""},
      {"????.PIC", 0, {{"beta.PIC", "BETA.PIC"}}, ""},
      {"*.*",
       0,
       {{"Alpha.pic", "ALPHA.PIC"},
        {"beta.PIC", "BETA.PIC"},
        {"readme", "README"},
        {"Pic2.gif", "PIC2.GIF"}},
       ""},
      {"c:DEEP/*.TXT", 0, {{"In.txt", "IN.TXT"}}, "Deep"},
      {"deep\\in.txt", 0, {{"In.txt", "IN.TXT"}}, "Deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::vector<std::string> expected = in_host_order(pc.dir.file(c.dir), c.shown);
    pc.run([&] { EXPECT_EQ(search_all(c.pattern, c.attributes), expected); });
  }
}

// Having no 8.3 name hides a file from the search, but opening compares the full host name
// regardless of case and so still finds it.
TEST(HostNames, NamesTheSearchCannotSeeStillOpen) {
  TestPc pc;
  pc.dir.write("LongFileName.pic", "long");
  pc.dir.write("a.b.pic", "dots");
  pc.run([] {
    EXPECT_EQ(search_all("*.*", 0), std::vector<std::string>{});
    EXPECT_EQ(read_through_dos("longfilename.PIC"), "long");
    EXPECT_EQ(read_through_dos("A.B.PIC"), "dots");
  });
}

}  // namespace
