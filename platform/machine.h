// The emulated PC that both programs run on: memory, the CPU registers the programs
// rely on, MS-DOS (INT 21h), the BIOS (data area, ROM bytes, INT 10h), the interval
// timer and a console. A machine is built from a profile, loads one program image,
// runs it and reports its exit code. Nothing else in the system talks to the host OS.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/registers.h"

namespace platform {

// What the BIOS and the video ROM answer. The defaults describe a plain colour
// display: no EGA, no PCjr, no VGA services.
struct DisplayProfile {
  std::uint8_t model_byte = 0xFC;            // F000:FFFE, an AT
  bool video_rom_ibm = false;                // "IBM" at C000:001E
  std::uint32_t ega_save_pointer = 0;        // 0040:00A8
  std::uint8_t ega_info = 0;                 // 0040:0087
  std::uint8_t text_rows_minus_one = 24;     // 0040:0084
  std::uint8_t pcjr_page_register = 0;       // 0040:008A
  bool answers_functionality = false;        // INT 10h AH=1Bh
  std::uint8_t functionality_byte2 = 0;      // byte 2 of the static functionality table
  bool answers_display_combination = false;  // INT 10h AX=1A00h
  std::uint8_t active_display = 0;           // BL
  std::uint8_t alternate_display = 0;        // BH
};

DisplayProfile plain_colour_display();
DisplayProfile pcjr_display();
DisplayProfile ega_display(bool only_64k);
DisplayProfile vga_display();
// A PS/2 MCGA: the 256-colour mode and display code 0Ch, no EGA BIOS.
DisplayProfile mcga_display();
// A VGA BIOS driving an EGA colour display: display codes 4 and none.
DisplayProfile vga_bios_ega_display();

// 1,193,180 Hz timer clocks since local midnight.
using Clock = std::function<std::uint64_t()>;
std::uint64_t host_clock();

// Receives everything written to the console, in order.
using ConsoleSink = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

struct Profile {
  segment_t top_segment = 0xA000;  // a 640 KB PC
  segment_t psp_segment = 0x0C00;  // where DOS loads the program
  std::uint8_t memory_fill = 0;    // what RAM holds before anything writes it
  DisplayProfile display;
  Clock clock;                    // host_clock when empty
  ConsoleSink console;            // host standard output when empty
  std::string working_directory;  // the host's current directory when empty
  std::uint16_t handle_table_size = 20;
  bool record_port_writes = false;
  bool record_dos_calls = false;  // keep (AH, BX, CX) of every INT 21h call
  // Bytes that writes to files may still add before the disk is full (a short count,
  // as DOS gives on a full disk); -1 for the host's own limit.
  std::int64_t disk_space = -1;
  // Called with the registers of every INT 21h call before DOS acts on it, so a test
  // can change the world between two calls (remove a file the program opened before).
  std::function<void(const Regs&)> before_dos_call;
  // false: a name looked up under another case lists its directory afresh every time
  // instead of keeping the listing under a host watch. For tests that build thousands
  // of machines: closing a host watch when a machine goes costs milliseconds.
  bool keep_directory_listings = true;
  // true: every hot loop runs its portable form, whatever the host's CPU offers
  // (platform::portable_forms_only, platform/cpu_features.h).
  bool portable_forms = false;
  // The host's --keep-going: a source that fails ends only its own conversion (see
  // Machine::attempt); the programs ask for it through the library.
  bool keep_going = false;
};

// The program as DOS loads it: code (host code stands for it, so only its size
// matters) followed by the initialised data, which becomes DS:0000 onward.
struct ProgramImage {
  std::uint16_t code_paras = 0x0600;
  std::vector<std::uint8_t> data;
};

struct PortWrite {
  std::uint16_t port;
  std::uint8_t value;
  bool operator==(const PortWrite&) const = default;
};

// One INT 21h call as the program made it, for tests that look at single calls
// (for example the pieces a staged transfer is cut into).
struct DosCall {
  DosFunction function;
  std::uint16_t bx, cx;
  bool operator==(const DosCall&) const = default;
};

// A stretch of the address space: linear start and bytes.
struct MemoryPiece {
  std::uint32_t at, bytes;
};

class Dos;
class Pit;

class Machine {
 public:
  explicit Machine(Profile profile);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  struct Cpu {
    segment_t ds = 0, es = 0, ss = 0;
    std::uint16_t sp = 0;
    bool interrupts = true;
  };

  Memory mem;
  Cpu cpu;

  void int21(Regs& r);
  void int10(Regs& r);
  void port_out(std::uint16_t port, std::uint8_t value);
  std::uint8_t port_in(std::uint16_t port);
  void disable_interrupts() { cpu.interrupts = false; }
  void enable_interrupts() { cpu.interrupts = true; }

  // Loads the image with the words as its command tail and runs entry, which stands
  // for the program's first instruction, until DOS function 4Ch ends it. Returns the
  // exit code. A command line too long for the PSP is refused with exit code 1.
  int run(const ProgramImage& image, const std::vector<std::string>& words,
          const std::function<void()>& entry);

  // Runs a part of the program (the conversion of one source of a batch) so that a
  // failure ends that part only: when the program ends during it with a code other
  // than 0, DOS closes the files opened in it, the program's memory (its own block and
  // every block it took, with the memory control blocks) and the registers are again
  // what they were when the part began, and attempt returns that code. So near heap,
  // far blocks, chain and static data are as sound for the next part as before this
  // one, whatever the failing part had taken or half-written; what it wrote to the
  // console and to files stays. 0 when the part returned; an end with code 0 ends the
  // run. Parts do not nest, and one begins with none of the program's files open.
  int attempt(const std::function<void()>& part);
  // The next end of the program ends the run, from inside a part too.
  void end_run_at_exit() { ending_run_ = true; }

  const Profile& profile() const { return profile_; }
  const std::vector<PortWrite>& port_writes() const { return port_writes_; }
  const std::vector<DosCall>& dos_calls() const { return dos_calls_; }
  // Host files the program had still open when it ended (DOS closes them then).
  int open_files_at_exit() const { return open_at_exit_; }
  std::uint64_t clock_now() const { return profile_.clock(); }
  void console_write(const std::uint8_t* bytes, std::size_t count) {
    profile_.console(bytes, count);
  }
  // Segment of the first memory control block of the DOS chain.
  segment_t first_mcb() const;

 private:
  Profile profile_;
  std::unique_ptr<Dos> dos_;
  std::unique_ptr<Pit> pit_;
  std::vector<PortWrite> port_writes_;
  std::vector<DosCall> dos_calls_;
  int open_at_exit_ = 0;
  bool attempting_ = false;
  bool ending_run_ = false;
  // What a part began with, kept between parts so that a part allocates nothing.
  std::vector<MemoryPiece> attempt_pieces_;
  std::vector<std::uint8_t> attempt_memory_;
};

// The machine running the current program, set by Machine::run for the length of
// the run (and put back to the outer one after it). A plain global rather than a
// call: every emulated memory access of the library goes through it, so it has to
// be an inline load. One program runs at a time in a process.
constinit inline Machine* current_machine = nullptr;

[[noreturn]] void no_program_running();

// The machine running the current program. Only valid inside Machine::run. Builds
// with assertions fault with a message outside a run. Release builds leave the
// check out: even a branch that never goes the other way keeps a loop of byte reads
// from being vectorised (a 640-byte row read byte by byte takes about four times as
// long with it), and without a run the first access reads through a null machine,
// which the host traps anyway.
inline Machine& machine() {
  Machine* const m = current_machine;
#ifndef NDEBUG
  if (m == nullptr) [[unlikely]]
    no_program_running();
#endif
  return *m;
}

// Most characters a DOS command tail holds.
inline constexpr std::size_t max_command_tail = 127;

}  // namespace platform
