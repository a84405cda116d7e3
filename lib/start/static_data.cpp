/*
 * Assigns each unit's records their place in the data segment and builds the image that is loaded
 * there. Addresses go into LibInit's units table, through which StaticUnit finds its records at
 * run time. near_address goes the other way, from a host pointer to a near offset.
 */
#include "lib/start/static_data.h"

#include <cstring>

namespace lib {

platform::ProgramImage build_image(const ProgramData& program) {
  // The zeros reserve LibInit's place, so the texts begin at lib_texts_offset, as text() assumes.
  std::vector<std::uint8_t> image(lib_texts_offset, 0);
  lib_texts.emit(image);

  LibInit init{};
  for (const UnitImage& u : program.units) {
    image.resize(even(image.size()), 0);
    // A carried unit's address is never 0, even without initialised data, so 0 can mark a missing
    // unit in StaticUnit::place.
    init.units[static_cast<std::size_t>(u.slot)].init = static_cast<std::uint16_t>(image.size());
    image.insert(image.end(), u.init.begin(), u.init.end());
  }

  const auto init_end = static_cast<std::uint16_t>(image.size());
  const std::uint16_t bss_start = even(init_end);
  std::uint32_t bss_end = bss_start + sizeof(LibBss);
  for (const UnitImage& u : program.units) {
    // Only addresses are handed out here; the image ends at init_end and start-up clears this
    // range.
    bss_end = even(bss_end);
    init.units[static_cast<std::size_t>(u.slot)].bss = static_cast<std::uint16_t>(bss_end);
    bss_end += u.bss_size;
  }
  if (bss_end > 0xF000) platform::platform_fault("static data does not fit the data segment");

  init.heap_stack_max_paras = 4096;
  init.heap_stack_min_paras = 512;
  init.top_reserve_paras = 96;
  init.heap_reserve = 512;
  init.heap_break = even(bss_end);
  init.strict_alloc = 1;
  init.pit_mode_pending = 1;
  // The standard handles: input, output and error in text mode, aux and printer binary.
  const std::uint8_t modes[5] = {2, 2, 2, 1, 1};
  std::memcpy(init.handle_mode, modes, sizeof modes);
  // The count of 13 includes the NUL.
  std::memcpy(init.timer_text, "00:00:00.000", 13);
  init.init_end = init_end;
  init.bss_start = bss_start;
  init.bss_end = static_cast<std::uint16_t>(bss_end);
  std::memcpy(image.data() + lib_init_offset, &init, sizeof init);

  return platform::ProgramImage{program.code_paras, std::move(image)};
}

void unit_not_loaded() {
  platform::platform_fault("a unit's static data is used by a program that does not carry it");
}

near_ptr near_address(const void* field) {
  const auto* base = pc().mem.span(data_segment(), 0, 0x10000);
  const auto* at = static_cast<const std::uint8_t*>(field);
  // A field of a host-side copy of a record has no near address, so it ends in a fault.
  if (at < base || at >= base + 0x10000) platform::platform_fault("not inside the data segment");
  return static_cast<near_ptr>(at - base);
}

}  // namespace lib
