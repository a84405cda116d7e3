// What the programs take from the PC BIOS and the hardware: BIOS data area and ROM
// bytes, INT 10h, I/O ports and the interrupt flag.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"
#include "platform/registers.h"

namespace lib {

inline constexpr segment_t bios_data_segment = 0x40;

inline std::uint32_t bios_tick_count() { return pc().mem.read32(bios_data_segment, 0x6C); }
inline std::uint8_t bios_data_byte(std::uint16_t off) {
  return pc().mem.read8(bios_data_segment, off);
}
inline std::uint32_t bios_data_dword(std::uint16_t off) {
  return pc().mem.read32(bios_data_segment, off);
}
inline std::uint8_t rom_model_byte() { return pc().mem.read8(0xF000, 0xFFFE); }
// A byte of ROM or of a table the BIOS points to.
inline std::uint8_t bios_far_byte(segment_t seg, std::uint16_t off) {
  return pc().mem.read8(seg, off);
}
inline constexpr segment_t video_rom_segment = 0xC000;
inline void video_bios(platform::Regs& r) { pc().int10(r); }
inline void port_out(std::uint16_t port, std::uint8_t value) { pc().port_out(port, value); }
inline std::uint8_t port_in(std::uint16_t port) { return pc().port_in(port); }
inline void disable_interrupts() { pc().disable_interrupts(); }
inline void enable_interrupts() { pc().enable_interrupts(); }

}  // namespace lib
