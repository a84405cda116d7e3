// Every failure of a source named on standard error, /s or not, and --keep-going over a
// batch with a failing source in the middle: the sources after it converted, the
// failure listed, exit code 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/host_notes.h"
#include "samples/sample_vendal.h"
#include "tests/support/heap_check.h"
#include "tests/support/test_pc.h"
#include "tests/zorvel/zorvel_samples.h"
#include "zorvel/zorvel_driver.h"

namespace {

using namespace zorvel_test;

// A block picture of 8 x 12,000 pixels in four planes: the drawing target's row table
// does not fit in the near heap.
std::string tall_block() {
  std::string f;
  auto put16 = [&](unsigned v) {
    f += static_cast<char>(v & 0xFF);
    f += static_cast<char>(v >> 8);
  };
  const std::string planes(4 * 12000, '\x5A');
  put16(11 + static_cast<unsigned>(planes.size()));
  for (const unsigned v : {8u, 12000u, 0u, 0u}) put16(v);
  return f + '\x31' + planes;
}

// 8 x 17,000 pixels of 4 colours in two planes: more rows than the row table can have.
std::string taller_block() {
  std::string f;
  auto put16 = [&](unsigned v) {
    f += static_cast<char>(v & 0xFF);
    f += static_cast<char>(v >> 8);
  };
  const std::string planes(2 * 17000, '\x5A');
  put16(11 + static_cast<unsigned>(planes.size()));
  for (const unsigned v : {8u, 17000u, 0u, 0u}) put16(v);
  return f + '\x11' + planes;
}

// A 16-colour block picture 33,000 pixels wide, which the export cannot read.
std::string wide_block() {
  std::string f;
  auto put16 = [&](unsigned v) {
    f += static_cast<char>(v & 0xFF);
    f += static_cast<char>(v >> 8);
  };
  put16(12 + 6), put16(33000), put16(1), put16(0), put16(0);
  return f + '\xFF' + '\x31' + std::string("\xC7\xC7\x00\xE8\x80\x00", 6);
}

struct Outcome {
  int exit_code;
  std::string console, notes;
};

Outcome run_zorvel(test_pc::TestPc& pc, const std::vector<std::string>& words) {
  platform::HostNoteCapture notes;
  pc.data = zorvel::program_data();
  const int code = pc.run_main(zorvel::zorvel_main, words);
  EXPECT_TRUE(heap_check::mcb_chain_intact(*pc.machine));
  return {code, pc.console, notes.text()};
}

struct Case {
  const char* what;
  std::string file, bytes;  // the failing source, written unless bytes is empty
  std::string word;         // as typed
  std::string console;      // with /s: only a memory message, whose figures are matched
  std::string line;         // its line on standard error; {1} and {2}: the figures
  bool in_batch = true;     // a failure that leaves the next source's output alone
};

std::vector<Case> cases() {
  return {
      {"missing", "", "", "nothere.gif", "",
       "cannot open 'nothere.gif': No such file or directory"},
      {"missing, .pic added", "", "", "nothere", "",
       "cannot open 'nothere.pic': No such file or directory"},
      {"damaged", "cut.gif", gif_sample(8).bytes.substr(0, 20), "cut.gif", "",
       "cannot load 'cut.gif': not a picture this program reads, or damaged"},
      {"not a picture", "text.pic", "just some words", "text", "",
       "cannot load 'text.pic': not a picture this program reads, or damaged"},
      {"refused layout", "two.pic", vendal_of(6, 2, 0x18), "two.pic", "",
       "cannot load 'two.pic': its pixels are 8 bits in 2 planes, a colour layout this program "
       "does not convert"},
      {"no pixels", "flat.pic", vendal_of(5, 0, 0x01), "flat.pic", "",
       "cannot load 'flat.pic': the picture has no pixels (a width or height of 0)"},
      {"far memory", "big.pic", vendal_of(1000, 700, 0x08), "big.pic",
       "External Memory allocation overflow, ([0-9]+)k requested,  ([0-9]+)k free\r\n\r\n",
       "cannot convert 'big.pic': not enough memory on the PC ({1} KB asked for, {2} KB free)"},
      {"near memory", "tall.blk", tall_block(), "tall.blk",
       "Internal Memory allocation overflow, ([0-9]+) bytes requested,  ([0-9]+) bytes "
       "free\r\n\r\n",
       "cannot convert 'tall.blk': not enough memory in the program's 64 KB data segment ({1} "
       "bytes asked for, {2} bytes free)"},
      {"a picture the program gives up on", "taller.blk", taller_block(), "taller.blk",
       "\r\nABORT:- PICTURE TOO TALL FOR ITS ROW TABLE!\r\n",
       "cannot convert 'taller.blk': the program gave up (PICTURE TOO TALL FOR ITS ROW TABLE!)"},
      {"output cannot be created", "pic12.gif", gif_sample(12).bytes, "pic12.gif", "",
       "cannot create 'pic12.tga': Is a directory"},
      {"output too large to write", "wide.blk", wide_block(), "wide.blk", "",
       "cannot write 'wide.tga': the picture is too large to convert"},
      {"output cut short by a full disk", "pic12.gif", gif_sample(12).bytes, "pic12.gif", "",
       "cannot write 'pic12.tga': not all of it could be written (is the disk full?)", false},
      {"name too long", "", "", std::string(60, 'n'), "",
       "cannot convert '" + std::string(60, 'n') + "': too long a file name"},
  };
}

void prepare(test_pc::TestPc& pc, const Case& c) {
  if (!c.bytes.empty()) pc.dir.write(c.file, c.bytes);
  if (std::string(c.what) == "output cannot be created")
    std::filesystem::create_directory(pc.dir.file("pic12.tga"));
  if (std::string(c.what) == "output cut short by a full disk") pc.profile.disk_space = 1000;
}

// The line with the figures the console showed.
std::string expected_line(const Case& c, const std::string& console) {
  if (c.console.empty()) return c.line + "\n";
  std::smatch m;
  if (!std::regex_match(console, m, std::regex(c.console))) return "console: " + console;
  std::string line = c.line;
  for (std::size_t i = 1; i < m.size(); ++i) {
    std::string mark(1, '{');  // piece by piece: GCC 12 warns falsely on "{" + ...
    mark += std::to_string(i);
    mark += '}';
    line.replace(line.find(mark), mark.size(), m[i].str());
  }
  return line + "\n";
}

TEST(ZorvelFailures, EveryFailureIsNamedUnderSilence) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    test_pc::TestPc pc;
    prepare(pc, c);
    const Outcome r = run_zorvel(pc, {"/s", c.word});
    EXPECT_EQ(r.exit_code, 1);
    if (c.console.empty()) {
      EXPECT_EQ(r.console, "");
    }
    EXPECT_EQ(r.notes, expected_line(c, r.console));
  }
}

// Without /s the console is the PC's, and standard error gets the same one line.
TEST(ZorvelFailures, TheLineComesWithTheConsolesMessage) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    test_pc::TestPc pc;
    prepare(pc, c);
    const Outcome r = run_zorvel(pc, {c.word});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.console.substr(0, 12), "ZORVEL 1.0\r\n");
    // The message that ended the conversion, at the end of the console.
    std::smatch m;
    const bool found =
        !c.console.empty() && std::regex_search(r.console, m, std::regex(c.console + "$"));
    EXPECT_EQ(r.notes, expected_line(c, found ? m[0].str() : ""));
  }
}

TEST(ZorvelFailures, KeepGoingConvertsTheSourcesAfterAFailure) {
  const Sample a = gif_sample(9), z = gif_sample(10);
  for (const Case& c : cases()) {
    if (!c.in_batch) continue;
    SCOPED_TRACE(c.what);
    test_pc::TestPc pc;
    pc.profile.keep_going = true;
    prepare(pc, c);
    pc.dir.write(a.name, a.bytes);
    pc.dir.write(z.name, z.bytes);
    const Outcome r = run_zorvel(pc, {"/s", a.name, c.word, z.name});
    EXPECT_EQ(r.exit_code, 1);
    if (c.console.empty()) {
      EXPECT_EQ(r.console, "");
    }
    EXPECT_EQ(r.notes, expected_line(c, r.console) + "1 of 3 sources failed: '" + c.word + "'\n");
    EXPECT_EQ(pc.dir.read("pic9.tga"), a.expected);
    EXPECT_EQ(pc.dir.read("pic10.tga"), z.expected);  // whole, after the failure
    const std::string out = c.word.substr(0, c.word.find('.')) + ".tga";
    EXPECT_EQ(pc.dir.exists(out), std::string(c.what) == "output cannot be created");
    EXPECT_TRUE(heap_check::near_heap_intact(*pc.machine));
  }
}

// The console of a run that goes on is each source's as the PC printed it, then the
// elapsed time; several failures are listed in their order.
TEST(ZorvelFailures, KeepGoingConsoleAndSeveralFailures) {
  const Sample a = gif_sample(9), z = gif_sample(10);
  test_pc::TestPc pc;
  pc.profile.keep_going = true;
  pc.dir.write(a.name, a.bytes);
  pc.dir.write(z.name, z.bytes);
  pc.dir.write("big.pic", vendal_of(1000, 700, 0x08));
  pc.dir.write("cut.gif", gif_sample(8).bytes.substr(0, 20));
  const Outcome r = run_zorvel(pc, {"big.pic", a.name, "missing", "cut.gif", z.name});
  EXPECT_EQ(r.exit_code, 1);
  const std::size_t overflow = r.console.find("External Memory allocation overflow");
  ASSERT_NE(overflow, std::string::npos);
  const std::string memory_message =
      r.console.substr(overflow, r.console.find("\r\n\r\n", overflow) + 4 - overflow);
  EXPECT_EQ(r.console, "ZORVEL 1.0\r\nConverting: big.pic\r\n" + memory_message +
                           "Converting: pic9.gif\r\nCannot open input fileConverting: cut.gif\r\n"
                           "Cannot load picture file cut.gif: not a picture this program reads, "
                           "or damaged.\r\nConverting: pic10.gif\r\n"
                           "\r\n\t00:00:00.000 execution time.\r\n");
  const std::string list = "3 of 5 sources failed: 'big.pic', 'missing', 'cut.gif'\n";
  ASSERT_GE(r.notes.size(), list.size());
  EXPECT_EQ(r.notes.substr(r.notes.size() - list.size()), list);
  EXPECT_EQ(pc.dir.read("pic9.tga"), a.expected);
  EXPECT_EQ(pc.dir.read("pic10.tga"), z.expected);
}

// Without --keep-going a run that fails is the PC's run: it stops at the failure.
TEST(ZorvelFailures, WithoutKeepGoingTheRunStopsAtTheFailure) {
  const Sample a = gif_sample(9), z = gif_sample(10);
  test_pc::TestPc pc;
  pc.dir.write(a.name, a.bytes);
  pc.dir.write(z.name, z.bytes);
  pc.dir.write("cut.gif", gif_sample(8).bytes.substr(0, 20));
  const Outcome r = run_zorvel(pc, {"/s", a.name, "cut.gif", z.name});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.notes, "cannot load 'cut.gif': not a picture this program reads, or damaged\n");
  EXPECT_EQ(pc.dir.read("pic9.tga"), a.expected);
  EXPECT_FALSE(pc.dir.exists("pic10.tga"));
}

}  // namespace
