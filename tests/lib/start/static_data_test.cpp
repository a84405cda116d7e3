#include "lib/start/static_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/memory/near_heap.h"
#include "tests/support/heap_check.h"
#include "tests/support/test_pc.h"

namespace {

using lib::near_ptr;

// Two units as a program would declare them: one with an initialised record and
// texts, one with only zero-initialised data.
struct DemoInit {
  lib::Le16 setting;
  std::uint8_t flag;
};
struct DemoBss {
  lib::Le16 counter;
  std::uint8_t buffer[7];
};
enum class DemoText : std::uint8_t { usage, progress, count_ };

constexpr DemoInit demo_initial() {
  DemoInit d{};
  d.setting = 0x1234;
  d.flag = 5;
  return d;
}
constexpr lib::StaticUnit<DemoInit, DemoBss, 2> demo_unit{
    lib::UnitSlot::program, demo_initial(), {"Usage: demo file", "Pass 1"}};

struct ReaderBss {
  lib::Le16 load_status;
};
constexpr lib::StaticUnit<lib::NoData, ReaderBss> reader_unit{lib::UnitSlot::readers, {}};

lib::ProgramData demo_program() { return {{reader_unit.image(), demo_unit.image()}}; }

// Every initialised record (with its unit's texts after it) lies below every
// zero-initialised one: the program image carries only the initialised part, start-up
// clears the rest as one span, and the near heap starts just past it. Each record holds
// the value it was declared with, or zero.
TEST(StaticData, UnitsAreLaidOutInOrderWithTypedAccess) {
  test_pc::TestPc pc;
  pc.profile.memory_fill = 0xA5;  // zero-initialised data must not show what RAM held
  pc.data = demo_program();
  struct {
    near_ptr texts_end, reader_init, demo_init, lib_bss, reader_bss, demo_bss, heap_break;
    std::uint16_t setting, counter;
    std::uint8_t flag, buffer_byte;
    std::string usage, progress;
  } seen{};
  ASSERT_EQ(pc.run([&] {
    const lib::LibInit& init = lib::lib_init();
    seen.texts_end = lib::text(lib::Text::count_);
    seen.reader_init = reader_unit.init_address();
    seen.demo_init = demo_unit.init_address();
    seen.lib_bss = init.bss_start;
    seen.reader_bss = reader_unit.bss_address();
    seen.demo_bss = demo_unit.bss_address();
    seen.heap_break = init.heap_break;
    seen.setting = demo_unit.init().setting;
    seen.flag = demo_unit.init().flag;
    seen.counter = demo_unit.bss().counter;
    seen.buffer_byte = demo_unit.bss().buffer[6];
    seen.usage = test_pc::near_string(demo_unit.text(DemoText::usage));
    seen.progress = test_pc::near_string(demo_unit.text(DemoText::progress));
    demo_unit.bss().counter = 9;  // writable in place
    EXPECT_EQ(lib::near_word(demo_unit.bss_address()), 9);
  }),
            0);
  EXPECT_EQ(seen.setting, 0x1234);
  EXPECT_EQ(seen.flag, 5);
  EXPECT_EQ(seen.counter, 0);
  EXPECT_EQ(seen.buffer_byte, 0);
  EXPECT_EQ(seen.usage, "Usage: demo file");
  EXPECT_EQ(seen.progress, "Pass 1");
  // library texts, the (empty) readers record, the program's record and its texts,
  // then the library's zero-initialised data and the units' in slot order
  EXPECT_LE(seen.texts_end, seen.reader_init);
  EXPECT_LE(seen.reader_init, seen.demo_init);
  EXPECT_LT(seen.demo_init + sizeof(DemoInit) + 17 + 7, seen.lib_bss + 1u);
  EXPECT_EQ(seen.reader_bss, lib::even(seen.lib_bss + sizeof(lib::LibBss)));
  EXPECT_EQ(seen.demo_bss, lib::even(seen.reader_bss + sizeof(ReaderBss)));
  EXPECT_EQ(seen.heap_break, lib::even(seen.demo_bss + sizeof(DemoBss)));
}

TEST(StaticData, NearAddressOfAGlobalsField) {
  test_pc::TestPc pc;
  pc.data = demo_program();
  pc.run([&] {
    EXPECT_EQ(lib::near_address(&demo_unit.bss().buffer[3]), demo_unit.bss_address() + 2 + 3);
    EXPECT_EQ(lib::near_address(&lib::lib_bss().silent_mode),
              lib::lib_init().bss_start + offsetof(lib::LibBss, silent_mode));
  });
}

// A stack reservation that would reach below the heap break ends the run before it
// writes anything, where the PC would overwrite the topmost heap blocks.
TEST(StackSpace, RefusesToRunIntoTheHeap) {
  for (const bool fits : {true, false}) {
    test_pc::TestPc pc;
    bool after = false;
    const int code = pc.run([&] {
      const near_ptr block = lib::near_alloc(64);
      lib::near_bytes(block, 64)[0] = 0x5A;
      const std::uint32_t room = lib::stack_pointer() - lib::lib_init().heap_break;
      lib::StackSpace space(static_cast<std::uint16_t>(fits ? room & ~1u : room + 2));
      after = true;
    });
    EXPECT_EQ(after, fits);
    if (fits) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(pc.console, "");
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(pc.console, "\r\nABORT:- NOT ENOUGH STACK: IT WOULD RUN INTO THE HEAP!\r\n");
      EXPECT_TRUE(heap_check::near_heap_intact(*pc.machine));
    }
  }
}

}  // namespace
