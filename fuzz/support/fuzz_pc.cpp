#include "fuzz/support/fuzz_pc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "fuzz/support/far_high_water.h"
#include "lib/memory/memory_check.h"
#include "platform/dos_records.h"

namespace fuzz_pc {
namespace {

using platform::linear;
using platform::memory_size;
using platform::MemoryControlBlock;
using platform::segment_t;

// DOS loads the program with its code first and the data segment after it; the PSP
// is the paragraph block below the code.
constexpr std::uint16_t psp_paras = 0x10;
// The BIOS tick count at 0040:006C, which the platform's timer rewrites whenever the
// program latches it: the one place below the program that changes under it.
constexpr std::uint32_t tick_count = 0x46C;
constexpr std::uint32_t tick_count_end = tick_count + 4;
// The far allocator finds its arena by asking DOS for this many paragraphs once,
// which leaves a control block after them.
constexpr std::uint16_t arena_probe_paras = 100;

struct Run {
  platform::Machine* machine = nullptr;
  segment_t psp = 0, ds = 0, top = 0;
  std::unique_ptr<std::uint8_t[]> at_entry;  // the whole address space as the program found it
};

Run& current_run() {
  static Run run;
  return run;
}

std::string hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%05X", v);
  return b;
}

// The first byte of [from, to) that differs from what the program found there.
void expect_unchanged(const char* where, const char* area, const std::uint8_t* now,
                      const std::uint8_t* before, std::uint32_t from, std::uint32_t to) {
  if (from >= to || std::memcmp(now + from, before + from, to - from) == 0) return;
  std::uint32_t at = from;
  while (now[at] == before[at]) ++at;
  fail(where, std::string("written ") + area + " at linear " + hex(at) + " (was " +
                  hex(before[at]) + ", now " + hex(now[at]) + ")");
}

// The paragraph after the highest far block the program may have written: every block
// the far allocator handed out in this run ends at or below it, and so does the
// control block each split leaves after a block (and after the arena probe). Above it
// up to the top of memory nobody was given anything. Each block the chain shows as the
// program's must lie below it, which also proves that the allocations were seen.
std::uint32_t far_written_limit(const char* where, const Run& run, segment_t program_end) {
  platform::Machine& m = *run.machine;
  std::uint32_t limit = std::max<std::uint32_t>(far_high_water(), program_end);
  const lib::MemoryState state = lib::memory_state(m);
  if (state.arena_start != 0)
    limit =
        std::max<std::uint32_t>(limit, std::uint32_t{state.arena_start} + 1 + arena_probe_paras);
  for (std::uint32_t seg = program_end; seg < run.top;) {
    const auto& b = m.mem.ref<MemoryControlBlock>(static_cast<segment_t>(seg), 0);
    const std::uint32_t end = seg + 1 + b.size;
    if (b.owner == run.psp && end - 1 > limit)
      fail(where, "far block at " + hex(seg + 1) + " was never seen allocated");
    if (b.signature != platform::mcb_mid) break;
    seg = end;
  }
  return (limit + 1) * 16;  // with the control block at the limit
}

void check(const char* where, std::span<const segment_t> held) {
  Run& run = current_run();
  platform::Machine& m = *run.machine;
  if (const lib::MemoryViolation v = lib::first_memory_violation(m, held))
    fail(where, std::string(v.what) + " at " + hex(v.at));
  // The library's check takes any signature but 'M' for the end of the chain; DOS
  // itself calls a chain whose last block is not marked 'Z' destroyed.
  for (std::uint32_t seg = m.first_mcb();;) {
    const auto& b = m.mem.ref<MemoryControlBlock>(static_cast<segment_t>(seg), 0);
    if (b.signature == platform::mcb_mid) {
      seg += 1 + b.size;
      continue;
    }
    if (b.signature != platform::mcb_last)
      fail(where, "the chain ends in a block not marked 'Z' at " + hex(seg));
    break;
  }

  const std::uint8_t* now = m.mem.span(0, 0, memory_size);
  const std::uint8_t* before = run.at_entry.get();
  // Below the program: the interrupt vectors, the BIOS data area (but its tick count)
  // and DOS, up to the program's memory control block, which the chain check covers.
  const std::uint32_t own_mcb = linear(static_cast<segment_t>(run.psp - 1), 0);
  expect_unchanged(where, "below the program", now, before, 0, tick_count);
  expect_unchanged(where, "below the program", now, before, tick_count_end, own_mcb);
  // The PSP and the code: the program keeps nothing there.
  expect_unchanged(where, "in the PSP or the code", now, before, linear(run.psp, 0),
                   linear(run.ds, 0));
  // The data segment's block is the program's: static data, near heap and stack. Far
  // memory above it is the program's up to the highest block it was given.
  const auto& own = m.mem.ref<MemoryControlBlock>(static_cast<segment_t>(run.psp - 1), 0);
  const auto program_end = static_cast<segment_t>(run.psp + own.size);
  const std::uint32_t top = linear(run.top, 0);
  const std::uint32_t far_limit = std::min(far_written_limit(where, run, program_end), top);
  expect_unchanged(where, "in far memory no block reached", now, before, far_limit, top);
  // Above the top of memory: display memory and the ROMs.
  expect_unchanged(where, "above the top of memory", now, before, top,
                   static_cast<std::uint32_t>(memory_size));
}

}  // namespace

void fail(const char* where, const std::string& what) {
  std::fprintf(stderr, "fuzz check failed %s: %s\n", where, what.c_str());
  std::fflush(stderr);
  std::abort();
}

// The name of this process's scratch directories: "fuzz-pc-<pid>-", read from /proc so
// that the harness needs no host header of its own.
std::string scratch_prefix() {
  std::error_code ec;
  const std::string pid = std::filesystem::read_symlink("/proc/self", ec).string();
  return "fuzz-pc-" + (ec ? std::string("0") : pid) + "-";
}

// A process that aborts (a failed check, a death test's child) cannot remove its
// directory, so each new one first removes those of processes no longer running.
void remove_stale_scratch_dirs(const std::filesystem::path& temp) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(temp, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("fuzz-pc-", 0) != 0) continue;
    const std::string pid = name.substr(8, name.find('-', 8) - 8);
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!std::filesystem::exists("/proc/" + pid, ec)) std::filesystem::remove_all(entry.path(), ec);
  }
}

// Made on first use and removed when the process ends.
class ScratchDir {
 public:
  ScratchDir() {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    remove_stale_scratch_dirs(temp);
    path_ = (temp / (scratch_prefix() + "XXXXXX")).string();
    if (::mkdtemp(path_.data()) == nullptr) fail("setting up", "cannot make a scratch directory");
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& work_dir() {
  static const ScratchDir dir;
  return dir.path();
}

void write_file(const std::string& name, std::span<const std::uint8_t> bytes) {
  std::ofstream out(work_dir() + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("setting up", "cannot write " + name);
}

std::optional<std::string> read_file(const std::string& name) {
  std::ifstream in(work_dir() + "/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void make_directory(const std::string& name) {
  std::error_code ec;
  std::filesystem::create_directories(work_dir() + "/" + name, ec);
  if (ec) fail("setting up", "cannot make directory " + name);
}

void clear_work_dir(const std::vector<std::string>& keep) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(work_dir(), ec)) {
    const std::string name = entry.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end())
      std::filesystem::remove_all(entry.path(), ec);
  }
}

int run_checked(const lib::ProgramData& data, const std::vector<std::string>& words,
                const lib::MainFunction& main, const RunOptions& options) {
  platform::Profile profile;
  profile.memory_fill = options.fill;
  profile.top_segment = options.top_segment;
  profile.display = options.display;
  profile.clock = [] { return std::uint64_t{0}; };
  profile.console = [console = options.console](const std::uint8_t* b, std::size_t n) {
    if (console != nullptr) console->append(reinterpret_cast<const char*>(b), n);
  };
  profile.working_directory = work_dir();
  platform::Machine m(profile);
  const platform::ProgramImage image = lib::build_image(data);

  Run& run = current_run();
  run.machine = &m;
  run.psp = profile.psp_segment;
  run.ds = static_cast<segment_t>(run.psp + psp_paras + image.code_paras);
  run.top = profile.top_segment;
  if (!run.at_entry) run.at_entry = std::make_unique<std::uint8_t[]>(memory_size);
  bool started = false;
  reset_far_high_water();
  const int code = m.run(image, words, [&] {
    std::memcpy(run.at_entry.get(), m.mem.span(0, 0, memory_size), memory_size);
    started = true;
    lib::program_start(main);
  });
  if (started) {
    if (code != 0 && code != 1) fail("after the run", "exit code " + std::to_string(code));
    if (m.open_files_at_exit() != 0) fail("after the run", "files left open at exit");
    check("after the run", {});
  }
  run.machine = nullptr;
  return code;
}

NearText::NearText(const std::string& text) : space_(static_cast<std::uint16_t>(text.size() + 1)) {
  std::uint8_t* to = lib::near_bytes(space_.address(), text.size() + 1);
  std::memcpy(to, text.data(), text.size());
  to[text.size()] = 0;
}

void check_now(const char* where, std::span<const segment_t> held_far_blocks) {
  if (current_run().machine == nullptr) fail(where, "no run in progress");
  check(where, held_far_blocks);
}

}  // namespace fuzz_pc
