#include "platform/machine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/host_notes.h"
#include "platform/pit.h"

namespace platform {
namespace {

void write_host_stdout(const std::uint8_t* bytes, std::size_t count) {
  console_written(bytes, count);
  while (count > 0) {
    const ssize_t n = ::write(1, bytes, count);
    if (n <= 0) return;  // as on DOS, console output that cannot be written is dropped
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void platform_fault(const char* what) {
  std::fprintf(stderr, "emulated PC fault: %s\n", what);
  std::abort();
}

void no_program_running() { platform_fault("no program is running"); }

Machine::Machine(Profile profile) : profile_(std::move(profile)) {
  if (!profile_.clock) profile_.clock = host_clock;
  if (!profile_.console) profile_.console = write_host_stdout;
  if (profile_.memory_fill != 0) mem.fill(profile_.memory_fill);  // it starts zeroed
  bios_setup(mem, profile_.display);
  dos_ = std::make_unique<Dos>(*this, profile_);
  pit_ = std::make_unique<Pit>(*this);
  pit_->update_ticks();
}

// Defined here because the header only forward-declares Dos and Pit, which unique_ptr must see
// complete to delete.
Machine::~Machine() = default;

void Machine::int21(Regs& r) {
  if (profile_.record_dos_calls) dos_calls_.push_back({dos_function_of(r), r.bx, r.cx});
  if (profile_.before_dos_call) profile_.before_dos_call(r);
  dos_->int21(r);
}

void Machine::int10(Regs& r) { bios_int10(mem, profile_.display, r); }

void Machine::port_out(std::uint16_t port, std::uint8_t value) {
  if (profile_.record_port_writes) port_writes_.push_back({port, value});
  pit_->write(port, value);
}

std::uint8_t Machine::port_in(std::uint16_t port) { return pit_->read(port); }

segment_t Machine::first_mcb() const { return dos_->first_mcb(); }

int Machine::run(const ProgramImage& image, const std::vector<std::string>& words,
                 const std::function<void()>& entry) {
  std::string tail;
  for (const std::string& w : words) {
    if (!tail.empty()) tail += ' ';
    tail += w;
  }
  auto refuse = [&](const std::string& text) {
    console_write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return 1;
  };
  if (tail.size() > max_command_tail)
    return refuse("Command line too long: " + std::to_string(tail.size()) +
                  " characters, DOS passes at most " + std::to_string(max_command_tail) + "\r\n");
  const segment_t psp = profile_.psp_segment;
  const std::uint32_t ds = std::uint32_t{psp} + 0x10 + image.code_paras;
  if (ds + (image.data.size() + 15) / 16 >= profile_.top_segment)
    return refuse("Program too big to fit in memory\r\n");
  dos_->load(psp, profile_.top_segment, tail);
  mem.copy_in(linear(static_cast<segment_t>(ds), 0), image.data.data(), image.data.size());
  cpu = Cpu{};
  cpu.ds = static_cast<segment_t>(ds);
  cpu.es = psp;
  cpu.ss = psp;
  cpu.sp = 0x100;

  struct Running {
    Machine* outer;
    explicit Running(Machine* m) : outer(current_machine) { current_machine = m; }
    ~Running() { current_machine = outer; }
  } running(this);
  reset_notes();
  int code = 0;
  try {
    entry();
  } catch (const ProgramTerminated& t) {
    code = t.code;
  }
  if (code != 0) note_unnamed_failure();
  end_source();
  note_failed_sources_at_end();
  release_advice(false);  // a run that never read its switches keeps no advice back
  open_at_exit_ = dos_->open_host_files();
  dos_->close_everything();  // DOS closes what a process leaves open
  return code;
}

int Machine::attempt(const std::function<void()>& part) {
  if (attempting_) platform_fault("a part of the program began inside another");
  attempting_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{attempting_};
  // What the program's state is made of in memory: its own block and every block it
  // took, and the control blocks of the chain, whose old values, written back, give
  // the old chain whatever the part split or joined. What free blocks hold is no one's.
  // A file left open across the start would be closed by the part's exit and marked
  // open again by its memory: the programs begin each source with none open.
  if (dos_->open_host_files() != 0) platform_fault("a part of the program began with a file open");
  dos_->program_memory(attempt_pieces_);
  std::size_t bytes = 0;
  for (const MemoryPiece& p : attempt_pieces_) bytes += p.bytes;
  attempt_memory_.resize(bytes);
  std::uint8_t* to = attempt_memory_.data();
  for (const MemoryPiece& p : attempt_pieces_) {
    mem.copy_out(p.at, to, p.bytes);
    to += p.bytes;
  }
  const Cpu cpu_before = cpu;
  const std::vector<bool> open_before = dos_->open_handles();
  try {
    part();
    return 0;
  } catch (const ProgramTerminated& t) {
    if (t.code == 0 || ending_run_) throw;
    note_unnamed_failure();
    dos_->close_handles_opened_since(open_before);
    const std::uint8_t* from = attempt_memory_.data();
    for (const MemoryPiece& p : attempt_pieces_) {
      mem.copy_in(p.at, from, p.bytes);
      from += p.bytes;
    }
    cpu = cpu_before;
    return t.code;
  }
}

}  // namespace platform
