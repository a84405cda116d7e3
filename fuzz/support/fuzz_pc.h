// The emulated PC for fuzz targets: a fresh machine per input, its memory filled with
// a pattern, one scratch directory per process, and after the run (and at any
// checkpoint a target sets) the checks every target shares: the allocators'
// invariants, and that nothing was written outside what the program owns. A broken
// check prints what and where and aborts, which is what libFuzzer reports as a crash.
// Plain C++, no test framework, so the same code replays crashers in the unit tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/start/startup.h"
#include "platform/machine.h"

namespace fuzz_pc {

// What RAM holds before the program writes it: never 0, so a reader that leaves
// bytes unfilled shows them, and so an untouched area is told from a cleared one.
inline constexpr std::uint8_t memory_fill = 0xA5;

// The process's scratch directory (made on first use, removed at exit).
const std::string& work_dir();
void write_file(const std::string& name, std::span<const std::uint8_t> bytes);
void make_directory(const std::string& name);
// The whole file, or nothing when there is no such file.
std::optional<std::string> read_file(const std::string& name);
// Removes every entry of the scratch directory except those named in keep.
void clear_work_dir(const std::vector<std::string>& keep = {});

struct RunOptions {
  platform::DisplayProfile display;
  platform::segment_t top_segment = 0xA000;
  std::uint8_t fill = memory_fill;
  std::string* console = nullptr;  // receives the console output when set
};

// Runs main on a fresh machine with the program's static data and the words as its
// command line, then checks the machine. Returns the exit code, which must be 0 or 1.
int run_checked(const lib::ProgramData& data, const std::vector<std::string>& words,
                const lib::MainFunction& main, const RunOptions& options = {});

// Inside a run: the same checks now, with the far blocks the caller still holds.
void check_now(const char* where, std::span<const platform::segment_t> held_far_blocks = {});

// A NUL-terminated copy of text on the program's stack, for as long as it lives.
class NearText {
 public:
  explicit NearText(const std::string& text);
  operator lib::near_ptr() const { return space_.address(); }

 private:
  lib::StackSpace space_;
};

// Prints the message and aborts.
[[noreturn]] void fail(const char* where, const std::string& what);

}  // namespace fuzz_pc
