#include "lib/start/startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/files/transfers.h"
#include "lib/start/program_exit.h"
#include "platform/dos_records.h"
#include "tests/support/heap_check.h"
#include "tests/support/test_pc.h"

namespace {

using lib::near_ptr;

struct Seen {
  bool called = false;
  std::uint16_t count = 0;
  std::vector<std::string> words;
  std::uint16_t sp = 0, ds = 0, ss = 0, psp = 0;
  near_ptr vector = 0;
};

// psp_top: what the PSP's top-of-memory word says when start-up reads it, in place
// of the top DOS wrote there; a top below the program cannot come from the profile.
Seen run_words(test_pc::TestPc& pc, const std::vector<std::string>& words, int* code = nullptr,
               std::optional<std::uint16_t> psp_top = std::nullopt) {
  Seen seen;
  const lib::MainFunction main = [&](std::uint16_t count, near_ptr vector) {
    seen.called = true;
    seen.count = count;
    seen.vector = vector;
    for (std::uint16_t i = 0; i < count; ++i)
      seen.words.push_back(test_pc::near_string(lib::argument(vector, i)));
    const auto& cpu = platform::machine().cpu;
    seen.sp = cpu.sp;
    seen.ds = cpu.ds;
    seen.ss = cpu.ss;
    seen.psp = lib::psp_segment();
    return 7;  // ignored: a run that reaches the end exits with 0
  };
  int c = 0;
  if (!psp_top) {
    c = pc.run_main(main, words);
  } else {
    pc.machine = std::make_unique<platform::Machine>(pc.profile);
    c = pc.machine->run(lib::build_image(pc.data), words, [&] {
      platform::Machine& m = lib::pc();
      m.mem.ref<platform::ProgramSegmentPrefix>(m.cpu.es, 0).memory_top = *psp_top;
      lib::program_start(main);
    });
  }
  if (code) *code = c;
  return seen;
}

// DOS grants everything up to 640 KB: the data segment is capped at 64 KB, its stack
// starts at offset 0 (the first push lands at 0xFFFE) and the rest goes back to DOS.
TEST(StartUp, FullSegmentWhenMemoryIsPlenty) {
  test_pc::TestPc pc;
  int code = -1;
  const Seen seen = run_words(pc, {}, &code);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(seen.called);
  EXPECT_EQ(seen.ss, seen.ds);
  // Below the top of the segment: the 2-byte tail copy, then the 32-entry vector.
  EXPECT_EQ(seen.vector, 0x10000 - 2 - 64);
  EXPECT_EQ(seen.sp, seen.vector);

  const std::uint16_t psp = seen.psp;
  EXPECT_EQ(psp, pc.profile.psp_segment);
  const auto own = static_cast<platform::segment_t>(psp - 1);
  const auto size = static_cast<std::uint16_t>(seen.ds + 0x1000 - psp);
  const auto rest = static_cast<platform::segment_t>(own + 1 + size);
  EXPECT_EQ(heap_check::mcb_chain(*pc.machine, own),
            (std::vector<heap_check::Mcb>{
                {own, 'M', psp, size},
                {rest, 'Z', 0, static_cast<std::uint16_t>(pc.profile.top_segment - rest - 1)}}));
}

// With too little memory between the load image and the top (less the 96 reserved
// paragraphs) the program says so through DOS and ends with 255, main never runs.
// A top at or below the reserve, and a limit at or below the image's last paragraph,
// would make the 16-bit room wrap round to plenty without their own checks.
TEST(StartUp, NotEnoughMemory) {
  enum class Top { psp_word, above_image_end };
  const struct {
    const char* name;
    Top kind;
    int value;  // psp_word: the top itself; above_image_end: paragraphs beyond image end + 96
    bool runs;
  } cases[] = {
      {"top of memory 0", Top::psp_word, 0, false},
      {"top of memory below the reserve", Top::psp_word, 95, false},
      {"top of memory at the reserve", Top::psp_word, 96, false},
      {"limit below the image end", Top::above_image_end, -1, false},
      {"limit at the image end", Top::above_image_end, 0, false},
      {"room for 511 paragraphs", Top::above_image_end, 511, false},
      {"room for 512 paragraphs", Top::above_image_end, 512, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_pc::TestPc pc;
    const auto image = lib::build_image(pc.data);
    const std::uint32_t ds = pc.profile.psp_segment + 0x10 + image.code_paras;
    lib::LibInit init;
    std::memcpy(&init, image.data.data() + lib::lib_init_offset, sizeof init);
    const std::uint16_t init_end = init.init_end;
    int code = -1;
    Seen seen;
    if (c.kind == Top::psp_word) {
      seen = run_words(pc, {"a"}, &code, static_cast<std::uint16_t>(c.value));
    } else {
      pc.profile.top_segment = static_cast<platform::segment_t>(ds + init_end / 16 + 96 + c.value);
      seen = run_words(pc, {"a"}, &code);
    }
    if (!c.runs) {
      EXPECT_EQ(code, 255);
      EXPECT_FALSE(seen.called);
      EXPECT_EQ(pc.console, "Not enough memory to run program");
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(seen.called);
      EXPECT_EQ(pc.console, "");
      // The segment ends where the 512 paragraphs end, so the stack starts 8 KB above
      // the image's last paragraph.
      EXPECT_EQ(seen.vector + 4 + 64, ((init_end / 16) + 512) * 16);
    }
  }
}

TEST(StartUp, CommandWords) {
  struct Case {
    std::vector<std::string> host_words;
    std::vector<std::string> words;  // what main sees after "c"
  } cases[] = {
      {{}, {}},
      {{"", "/S", "", "A.PIC", ""}, {"/s", "a.pic"}},  // blanks before, between and after
      {{"\t/S\tA.PIC"}, {"/s", "a.pic"}},              // tabs separate too
      {{"\"Mixed Case\""}, {"\"mixed", "case\""}},     // quotes mean nothing
      {{"F\xC4.PIC"}, {"f\xC4.pic"}},                  // only ASCII letters are lowered
  };
  for (const Case& c : cases) {
    test_pc::TestPc pc;
    const Seen seen = run_words(pc, c.host_words);
    std::vector<std::string> want{"c"};
    want.insert(want.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(seen.words, want);
    EXPECT_EQ(seen.count, want.size());
  }
}

// The longest tail DOS passes is copied whole: length byte, 127 bytes and the CR,
// rounded up to 130; a longer line is refused by the host before the program runs.
TEST(StartUp, LongestCommandTail) {
  test_pc::TestPc pc;
  const std::string word(63, 'x');
  const std::string last(63, 'Y');
  Seen seen = run_words(pc, {word, last});  // 63 + 1 + 63 = 127 characters
  EXPECT_EQ(seen.words, (std::vector<std::string>{"c", word, std::string(63, 'y')}));
  EXPECT_EQ(seen.vector, 0x10000 - 130 - 64);

  test_pc::TestPc too_long;
  int code = -1;
  seen = run_words(too_long, {word, last + "z"}, &code);
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(seen.called);
  EXPECT_NE(too_long.console.find("too long"), std::string::npos);
}

TEST(StartUp, AtMostThirtyWords) {
  for (const int n : {30, 31}) {
    test_pc::TestPc pc;
    int code = -1;
    const Seen seen = run_words(pc, std::vector<std::string>(n, "w"), &code);
    if (n == 30) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(seen.count, 31);
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_FALSE(seen.called);
      EXPECT_EQ(pc.console, "\r\nToo many arguments\r\n");
    }
  }
}

// Start-up clears the zero-initialised data whatever RAM held before.
TEST(StartUp, ClearsZeroInitialisedData) {
  test_pc::TestPc pc;
  pc.profile.memory_fill = 0xA5;
  pc.data.units.push_back({lib::UnitSlot::program, {}, 40});
  bool all_zero = false;
  pc.run([&] {
    const lib::LibInit& init = lib::lib_init();
    all_zero = true;
    for (std::uint16_t p = init.bss_start; p < init.bss_end; ++p)
      if (p != init.bss_start + offsetof(lib::LibBss, psp_segment) &&
          p != init.bss_start + offsetof(lib::LibBss, psp_segment) + 1)
        all_zero = all_zero && lib::near_byte(p) == 0;
  });
  EXPECT_TRUE(all_zero);
}

TEST(ProgramExit, ClosesOpenFilesAndPrintsNothing) {
  test_pc::TestPc pc;
  pc.dir.write("in.pic", "data");
  const int code = pc.run([] {
    test_pc::NearString in("in.pic"), out("out.tga");
    ASSERT_NE(lib::file_open(in, "rb"), 0);
    ASSERT_NE(lib::file_open(out, "wb"), 0);
    lib::program_exit(1);
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(pc.console, "");
  EXPECT_EQ(pc.machine->open_files_at_exit(), 0);
}

}  // namespace
