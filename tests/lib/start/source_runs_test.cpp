// One source of a run as one part of it: a failure names the source on standard error,
// and with --keep-going ends only that part, leaving the PC's memory, files and
// registers as they were before it, however the part failed.
#include "lib/start/source_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "lib/files/dos_services.h"
#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/start/console.h"
#include "lib/start/program_exit.h"
#include "lib/start/stack_space.h"
#include "lib/start/static_data.h"
#include "platform/host_notes.h"
#include "tests/support/heap_check.h"
#include "tests/support/test_pc.h"

namespace {

using lib::near_ptr;
using lib::segment_t;

// What a failing part must leave as it was.
struct State {
  near_ptr heap_break, free_list;
  std::vector<near_ptr> free_blocks;
  std::vector<heap_check::Mcb> arena;
  std::uint16_t stack_pointer;
  std::string table;  // a far block held across the parts, like KELVAT's counts
  bool operator==(const State&) const = default;
};

std::ostream& operator<<(std::ostream& out, const State& s) {
  out << "break " << s.heap_break << ", free list " << s.free_list << " (";
  for (const near_ptr b : s.free_blocks) out << b << ' ';
  out << "), arena";
  for (const heap_check::Mcb& b : s.arena) out << ' ' << b;
  return out << ", stack pointer " << s.stack_pointer << ", table "
             << (s.table == std::string(1024, 0x11) ? "as it was" : "changed");
}

State state_now(segment_t table) {
  const platform::Machine& m = lib::pc();
  return {heap_check::heap_break(m),
          heap_check::free_list(m),
          heap_check::free_blocks(m),
          heap_check::arena(m),
          lib::stack_pointer(),
          std::string(reinterpret_cast<const char*>(lib::far_bytes(table, 0, 1024)), 1024)};
}

struct Failure {
  const char* what;
  std::function<void(near_ptr held)> fail;  // held: a near block taken before the part
  std::string console;                      // what the failure prints, from its start
  std::string note;                         // its line on standard error, from its start
};

const std::vector<Failure>& failures() {
  static const std::vector<Failure> list{
      {"a far allocation overflow", [](near_ptr) { lib::far_alloc(0xF000); },
       "External Memory allocation overflow, 960k requested,  ",
       "cannot convert 'bad.src': not enough memory on the PC (960 KB asked for, "},
      {"a near allocation overflow", [](near_ptr) { lib::near_alloc(64700); },
       "Internal Memory allocation overflow, 64700 bytes requested,  ",
       "cannot convert 'bad.src': not enough memory in the program's 64 KB data segment "
       "(64700 bytes asked for, "},
      // The fatal message writes '$' over the end of its texts for good.
      {"a release of no block",
       [](near_ptr held) { lib::near_free(static_cast<near_ptr>(held + 2)); },
       "Internal memory deallocation error in free()\r\n",
       "cannot convert 'bad.src': the program's memory records are damaged (Internal memory "
       "deallocation error in free())\n"},
      {"a stack reservation into the heap", [](near_ptr) { lib::StackSpace s(0xFF00); },
       "\r\nABORT:- ", "cannot convert 'bad.src': not enough memory for the program's stack\n"},
      {"an end that says nothing", [](near_ptr) { lib::program_exit(1); }, "",
       "cannot convert 'bad.src': the program stopped during it\n"},
      // Straight to DOS, the part's file still open.
      {"DOS function 4Ch with a file open",
       [](near_ptr) {
         lib::Regs r;
         r.ax = 0x4C01;
         lib::int21(r);
       },
       "", "cannot convert 'bad.src': the program stopped during it\n"},
  };
  return list;
}

TEST(SourceRuns, AFailingPartLeavesThePcAsItFoundIt) {
  for (const Failure& f : failures()) {
    SCOPED_TRACE(f.what);
    test_pc::TestPc pc;
    pc.profile.keep_going = true;
    platform::HostNoteCapture notes;
    std::string console_before;
    int reached = 0;
    const int code = pc.run([&] {
      // A heap with a hole in it and a far block with contents, before the parts.
      const near_ptr held = lib::near_alloc(100);
      near_ptr hole = lib::near_alloc(60);
      lib::near_alloc(20);
      lib::near_release(hole);
      const segment_t table = lib::far_alloc(64);
      for (std::uint16_t i = 0; i < 1024; ++i) lib::far_bytes(table, i, 1)[0] = 0x11;
      lib::handle_mode()[1] = lib::handle_kind::binary;
      test_pc::NearString name("bad.src"), good("good.src"), output("part.tga");
      const State before = state_now(table);
      const bool converted = lib::convert_one_source(name, [&] {
        // The part takes and changes what a conversion would, then fails.
        lib::near_alloc(300);
        lib::far_alloc(200);
        for (std::uint16_t i = 0; i < 1024; ++i) lib::far_bytes(table, i, 1)[0] = 0x22;
        EXPECT_EQ(lib::file_open(output, "wb"), 5);
        lib::set_pending_output(output);  // as the programs mark what they write
        console_before = pc.console;
        f.fail(held);
      });
      reached = 1;
      EXPECT_FALSE(converted);
      // Nothing of the part's output is left, under its name or another.
      EXPECT_TRUE(std::filesystem::is_empty(pc.dir.path()));
      EXPECT_EQ(state_now(table), before);
      EXPECT_TRUE(heap_check::memory_intact(lib::pc(), {table}));
      // The part's file is closed (its handle is free again), and the texts a fatal
      // message marked are whole again.
      const std::uint16_t h = lib::file_open(test_pc::NearString("next.tga"), "wb");
      EXPECT_EQ(h, 5);
      lib::file_close(h);
      const std::size_t printed = pc.console.size();
      lib::print_text(lib::text(lib::Text::line_end));
      EXPECT_EQ(pc.console.substr(printed), "\r\n");
      // The next part runs, and what it takes stays.
      segment_t kept = 0;
      EXPECT_TRUE(lib::convert_one_source(good, [&] { kept = lib::far_alloc(10); }));
      EXPECT_TRUE(heap_check::memory_intact(lib::pc(), {table, kept}));
      reached = 2;
      lib::finish_sources(2);
      reached = 3;
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(reached, 2);
    const std::string printed = pc.console.substr(console_before.size());
    EXPECT_EQ(printed.substr(0, f.console.size()), f.console);
    EXPECT_EQ(notes.text().substr(0, f.note.size()), f.note);
    EXPECT_EQ(notes.text().substr(notes.text().find('\n') + 1),
              "1 of 2 sources failed: 'bad.src'\n");
  }
}

// Without --keep-going the first failure ends the run, as on the PC, with the same line.
TEST(SourceRuns, WithoutKeepGoingAFailureEndsTheRun) {
  for (const Failure& f : failures()) {
    SCOPED_TRACE(f.what);
    test_pc::TestPc pc;
    platform::HostNoteCapture notes;
    bool after = false;
    const int code = pc.run([&] {
      const near_ptr held = lib::near_alloc(100);
      lib::convert_one_source(test_pc::NearString("bad.src"), [&] {
        EXPECT_EQ(lib::file_open(test_pc::NearString("part.tga"), "wb"), 5);
        f.fail(held);
      });
      after = true;
    });
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(after);
    EXPECT_EQ(notes.text().substr(0, f.note.size()), f.note);
    EXPECT_EQ(std::count(notes.text().begin(), notes.text().end(), '\n'), 1);
  }
}

}  // namespace
