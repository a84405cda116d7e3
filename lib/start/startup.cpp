/*
 * Takes a freshly loaded DOS program to its main: program_start sizes the data segment, moves the
 * stack to its top, gives surplus memory back and hands the copied command tail to
 * split_command_line. That cuts the tail in place and passes main a vector of near pointers into
 * it, so tail and vector both stay on the stack while main runs. is_switch and ends_switches
 * classify such words.
 */
#include "lib/start/startup.h"

#include <algorithm>
#include <cstdlib>

#include "lib/files/dos_services.h"
#include "lib/start/console.h"
#include "lib/start/program_exit.h"
#include "lib/start/strings.h"
#include "platform/dos_records.h"

namespace lib {
namespace {

// No file is open yet and nothing else runs after this, so DOS ends the process
// directly; the text keeps its '$'.
[[noreturn]] void not_enough_memory() {
  const near_ptr msg = text(Text::not_enough_memory);
  set_near_byte(static_cast<near_ptr>(msg + string_length(msg)), '$');
  dos_function(DosFunction::display_string, msg);
  Regs r = platform::dos_call(DosFunction::terminate);
  r.set_al(0xFF);
  int21(r);
  std::abort();
}

}  // namespace

void program_start(const MainFunction& main) {
  platform::Machine& m = pc();
  const segment_t ds = m.cpu.ds;
  const segment_t psp = m.cpu.es;  // DOS starts a program with ES at its PSP
  const LibInit& init = lib_init();

  const std::uint16_t top = m.mem.ref<platform::ProgramSegmentPrefix>(psp, 0).memory_top;
  const std::uint16_t reserve = init.top_reserve_paras;
  const std::uint16_t image_end = static_cast<std::uint16_t>(ds + (init.init_end >> 4));
  // Tested first because top - reserve would otherwise go below zero.
  if (top <= reserve) not_enough_memory();
  const std::uint32_t limit =
      std::min<std::uint32_t>(top - reserve, std::uint32_t{ds} + paras_per_window);
  if (image_end >= limit) not_enough_memory();
  // With ds 0x1000 and init_end 0x1234, image_end is 0x1123; a limit of 0x2000 then leaves 0xEDD
  // paragraphs, so end is 0x2000, size_paras 0x1000 and sp 0.
  std::uint32_t avail = limit - image_end;
  if (avail < init.heap_stack_min_paras) not_enough_memory();
  if (avail > init.heap_stack_max_paras) avail = init.heap_stack_max_paras;
  const auto end = static_cast<std::uint16_t>(image_end + avail);
  const auto size_paras = static_cast<std::uint16_t>(end - ds);

  // An interrupt between the two loads would push onto the new ss with the old sp.
  m.disable_interrupts();
  m.cpu.ss = ds;
  m.cpu.sp = static_cast<std::uint16_t>(size_paras * 16);  // 64 KB wraps to 0
  m.enable_interrupts();

  Regs r = platform::dos_call(DosFunction::resize);
  r.es = psp;
  // DOS counts the block from the PSP, not from ds.
  r.bx = static_cast<std::uint16_t>(end - psp);
  int21(r);

  // The tail copy stays on the stack for the whole run: the words point into it.
  const std::uint8_t length = m.mem.ref<platform::ProgramSegmentPrefix>(psp, 0).tail_length;
  // Two more than the text: its length byte, and the byte after it, which split_command_line
  // overwrites with a NUL.
  const std::uint16_t copy_bytes = even(length + 2u);
  StackSpace tail(copy_bytes);
  for (std::uint16_t i = 0; i < copy_bytes; i += 2)
    set_near_word(static_cast<near_ptr>(tail.address() + i),
                  m.mem.read16(psp, static_cast<std::uint16_t>(platform::psp_tail_offset + i)));

  fill_bytes(init.bss_start, static_cast<std::uint16_t>(init.bss_end - init.bss_start), 0);
  // Stored only after the fill, since psp_segment lies in the area just cleared.
  psp_segment() = psp;

  split_command_line(tail.address(), main);
  // The value main returns is dropped, so a plain return from it gives exit code 0.
  program_exit(0);
}

bool is_switch(near_ptr word) {
  const std::uint8_t first = near_byte(word);
  if (first == '-') return true;
  return first == '/' && find_char(static_cast<near_ptr>(word + 1), '/') == 0;
}

// is_switch accepts "--" too, so a caller that tells them apart has to test this first.
bool ends_switches(near_ptr word) {
  return near_byte(word) == '-' && near_byte(static_cast<near_ptr>(word + 1)) == '-' &&
         near_byte(static_cast<near_ptr>(word + 2)) == 0;
}

int split_command_line(near_ptr tail_copy, const MainFunction& main) {
  const std::uint8_t n = near_byte(tail_copy);
  const near_ptr textp = static_cast<near_ptr>(tail_copy + 1);
  for (std::uint16_t i = 0; i < n; ++i) {
    const near_ptr p = static_cast<near_ptr>(textp + i);
    const std::uint8_t c = near_byte(p);
    if (c == ' ' || c == '\t')
      set_near_byte(p, 0);
    else if (c >= 'A' && c <= 'Z')
      set_near_byte(p, static_cast<std::uint8_t>(c + 0x20));
  }
  set_near_byte(static_cast<near_ptr>(textp + n), 0);

  StackSpace vector(32 * 2);
  std::uint16_t count = 1;
  bool in_word = false;
  for (std::uint16_t i = 0; i <= n; ++i) {
    const near_ptr p = static_cast<near_ptr>(textp + i);
    const bool word_byte = near_byte(p) != 0;
    if (word_byte && !in_word) {
      // The 30th word goes into entry 30 and makes count 31, so a 31st word ends the program here.
      if (count == max_words + 1) {
        dos_print(text(Text::too_many_arguments));
        program_exit(1);
      }
      set_near_word(static_cast<near_ptr>(vector.address() + 2 * count), p);
      ++count;
    }
    in_word = word_byte;
  }
  set_near_word(vector.address(), text(Text::program_name));
  main(count, vector.address());
  return 0;
}

int run_program(platform::Machine& m, const ProgramData& program,
                const std::vector<std::string>& words, const MainFunction& main) {
  return m.run(build_image(program), words, [&] { program_start(main); });
}

}  // namespace lib
