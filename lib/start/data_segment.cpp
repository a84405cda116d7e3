/*
 * Lays out static data as a load image: LibInit and the library's texts, then the program's
 * initialised bytes. Zero-initialised data gets addresses after them but takes no bytes in the
 * image.
 */
#include "lib/start/data_segment.h"

#include <cstring>

namespace lib {

platform::ProgramImage build_image(const ProgramData& program) {
  std::vector<std::uint8_t> image(lib_init_offset, 0);
  image.resize(lib_init_offset + sizeof(LibInit), 0);
  lib_texts.emit(image);
  image.resize(program_init_offset, 0);
  image.insert(image.end(), program.init.begin(), program.init.end());

  LibInit init{};
  const auto init_end = static_cast<std::uint16_t>(image.size());
  // Records start on even addresses: an init_end of 0x301 gives a bss_start of 0x302.
  const std::uint16_t bss_start = even(init_end);
  const std::uint16_t program_bss = even(bss_start + sizeof(LibBss));
  const auto bss_end = static_cast<std::uint16_t>(program_bss + program.bss_size);
  init.heap_stack_max_paras = 4096;
  init.heap_stack_min_paras = 512;
  init.top_reserve_paras = 96;
  init.heap_reserve = 512;
  init.heap_break = even(bss_end);
  init.strict_alloc = 1;
  init.pit_mode_pending = 1;
  const std::uint8_t modes[5] = {2, 2, 2, 1,
                                 1};  // standard handles: text, text, text, binary, binary
  std::memcpy(init.handle_mode, modes, sizeof modes);
  std::memcpy(init.timer_text, "00:00:00.000", 13);
  init.init_end = init_end;
  init.bss_start = bss_start;
  init.bss_end = bss_end;
  init.program_bss = program_bss;
  // LibInit is copied in last, over the zeros kept for it, because its address fields depend on
  // the finished layout.
  std::memcpy(image.data() + lib_init_offset, &init, sizeof init);

  return platform::ProgramImage{program.code_paras, std::move(image)};
}

}  // namespace lib
