#include "lib/start/wildcards.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/memory/near_heap.h"
#include "lib/start/startup.h"
#include "lib/start/strings.h"
#include "tests/support/test_pc.h"

namespace {

using Words = std::vector<std::string>;

struct Expansion {
  int code = -1;
  Words words;
};

// Runs start-up with the host words and expands them as a driver's main does.
Expansion expand(test_pc::TestPc& pc, const Words& host_words) {
  Expansion e;
  e.code = pc.run_main(
      [&](std::uint16_t count, lib::near_ptr vector) {
        lib::expand_arguments(count, vector);
        for (std::uint16_t i = 0; i < count; ++i)
          e.words.push_back(test_pc::near_string(lib::argument(vector, i)));
        return 0;
      },
      host_words);
  return e;
}

// The names of dir in the order the host lists them, lower-cased with prefix.
Words host_order(const std::string& dir, const Words& wanted, const std::string& prefix) {
  Words out;
  DIR* d = ::opendir(dir.c_str());
  while (const dirent* e = ::readdir(d)) {
    std::string lower = e->d_name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(wanted.begin(), wanted.end(), lower) != wanted.end())
      out.push_back(prefix + lower);
  }
  ::closedir(d);
  return out;
}

TEST(ExpandArguments, NoWordsGivesProgramNameOnly) {
  test_pc::TestPc pc;
  const Expansion e = expand(pc, {});
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.words, Words{"c"});
}

// Matches come in the order DOS returns them, lower-cased; directories, other
// extensions and names DOS cannot see are not matched; other words stay as they are.
TEST(ExpandArguments, WildcardMatchesInDirectoryOrder) {
  test_pc::TestPc pc;
  for (const char* name : {"B.PIC", "a.pic", "Mixed.Pic", "c.txt", "longname1.pic", "x.pics"})
    pc.dir.write(name, "x");
  ::mkdir(pc.dir.file("dir.pic").c_str(), 0755);
  const Expansion e = expand(pc, {"/S", "*.PIC", "nothing*.gif", "Z.PIC"});
  Words want{"c", "/s"};
  for (const std::string& w : host_order(pc.dir.path(), {"b.pic", "a.pic", "mixed.pic"}, ""))
    want.push_back(w);
  want.push_back("z.pic");
  EXPECT_EQ(e.words, want);
}

// The drive and directory as typed stand in front of every match.
TEST(ExpandArguments, WildcardKeepsDirectoryPrefix) {
  test_pc::TestPc pc;
  ::mkdir(pc.dir.file("Sub").c_str(), 0755);
  pc.dir.write("Sub/Q.pic", "x");
  for (const std::string pattern : {"SUB\\*.PIC", "c:sub/?.pic", "C:SUB\\Q.*"}) {
    std::string prefix = pattern.substr(0, pattern.find_last_of("\\/") + 1);
    for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    test_pc::TestPc run;
    run.profile.working_directory = pc.dir.path();
    EXPECT_EQ(expand(run, {pattern}).words, (Words{"c", prefix + "q.pic"})) << pattern;
  }
}

TEST(ExpandArguments, NumberedSeries) {
  const struct {
    std::string word;
    Words names;
  } cases[] = {
      {"frame1.pic+3", {"frame1.pic", "frame2.pic", "frame3.pic"}},
      {"frame9+2", {"frame9", "frame0"}},
      {"pic+1", {"pic"}},
      {"f09.pic+2", {"f09.pic", "f10.pic"}},
      {"a+b", {"a+b"}},  // not digits after the '+'
      {"a+", {"a+"}},
      {"a1+2x", {"a1+2x"}},
  };
  for (const auto& c : cases) {
    test_pc::TestPc pc;
    Words want{"c"};
    want.insert(want.end(), c.names.begin(), c.names.end());
    EXPECT_EQ(expand(pc, {c.word}).words, want) << c.word;
  }
}

// A word with a wildcard and a +N ending is a wildcard only.
TEST(ExpandArguments, WildcardWinsOverSeries) {
  test_pc::TestPc pc;
  pc.dir.write("f1", "x");
  const Expansion e = expand(pc, {"f*+2"});
  EXPECT_EQ(e.words, (Words{"c", "f1"}));
}

TEST(ExpandArguments, Limits) {
  const struct {
    std::string word;
    int code;
    std::string console;
    std::size_t names;
  } cases[] = {
      {"a1+2047", 0, "", 2048},  // "c" and 2,047 names fill the list exactly
      {"a1+2048", 1, "\r\nABORT:- TO MANY PARAMETERS!\r\n", 0},
      {"name+0", 1, "\r\nABORT:- TO MANY PARAMETERS!\r\n", 0},  // asks for 65,536 names
      {std::string(79, 'a') + "*", 1, "\r\nABORT:- WILDCARD NAME TOO LONG!\r\n", 0},
  };
  for (const auto& c : cases) {
    test_pc::TestPc pc;
    const Expansion e = expand(pc, {c.word});
    EXPECT_EQ(e.code, c.code) << c.word;
    EXPECT_EQ(pc.console, c.console) << c.word;
    EXPECT_EQ(e.words.size(), c.names) << c.word;
  }
}

// A directory part as long as the buffer allows still leaves room for any found name.
TEST(ExpandArguments, LongDirectoryPartDoesNotOverrun) {
  test_pc::TestPc pc;
  const std::string dir(74, 'd');
  ::mkdir(pc.dir.file(dir).c_str(), 0755);
  pc.dir.write(dir + "/ABCDEFGH.PIC", "x");
  const Expansion e = expand(pc, {dir + "/*.*"});
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.words, (Words{"c", dir + "/abcdefgh.pic"}));
}

// After expansion the pool is cut to the text it holds and the pointer list moves
// down right behind it, so the heap holds exactly those two blocks.
TEST(ExpandArguments, ListIsCompactedAfterwards) {
  test_pc::TestPc pc;
  pc.run_main(
      [&](std::uint16_t count, lib::near_ptr vector) {
        const std::uint16_t heap_start = lib::heap_break();
        lib::expand_arguments(count, vector);
        EXPECT_EQ(count, 4);
        const std::uint16_t text_bytes = 12;  // "c", "a1", "a2", "a3" with NULs, rounded up to even
        const lib::near_ptr pool = heap_start + 4;
        EXPECT_EQ(lib::argument(vector, 0), pool);
        EXPECT_EQ(vector, pool + text_bytes + 4);
        EXPECT_EQ(lib::heap_break(), vector + count * 2);
        EXPECT_EQ(lib::free_list(), 0);
        EXPECT_EQ(test_pc::near_string(lib::argument(vector, 3)), "a3");
        return 0;
      },
      {"a1+3"});
}

TEST(ExpandArguments, NoRoomForThePool) {
  test_pc::TestPc pc;
  const int code = pc.run_main(
      [&](std::uint16_t count, lib::near_ptr vector) {
        // A deep stack leaves the heap less than the pool's margin.
        lib::StackSpace deep(static_cast<std::uint16_t>(lib::near_bytes_free() - 5000));
        lib::expand_arguments(count, vector);
        return 0;
      },
      {"a"});
  EXPECT_EQ(code, 1);
  EXPECT_EQ(pc.console, "\r\nABORT:- NOT ENOUGH MEMORY FOR THE ARGUMENT LIST!\r\n");
}

TEST(IncrementNameNumber, CarriesOverNonDigits) {
  const struct {
    const char *before, *after;
  } cases[] = {
      {"f09.pic", "f10.pic"}, {"f1.pic", "f2.pic"}, {"a1b9", "a2b0"},
      {"x99", "x00"},         {"name", "name"},     {"", ""},
  };
  test_pc::TestPc pc;
  pc.run([&] {
    for (const auto& c : cases) {
      test_pc::NearString s(c.before);
      lib::increment_name_number(s);
      EXPECT_EQ(test_pc::near_string(s), c.after);
    }
  });
}

}  // namespace
