// The register file that an interrupt call passes and gets back. Only what the DOS
// and BIOS services read or set is here; errors come back through the carry flag.
#pragma once

#include <cstdint>

namespace platform {

struct Regs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
  bool carry = false;

  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
  std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
  void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  void set_bh(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0x00FF) | (v << 8)); }
  void set_bl(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0xFF00) | v); }
};

// DOS error numbers the file and memory services report.
namespace dos_error {
inline constexpr std::uint16_t invalid_function = 1;
inline constexpr std::uint16_t file_not_found = 2;
inline constexpr std::uint16_t path_not_found = 3;
inline constexpr std::uint16_t too_many_open_files = 4;
inline constexpr std::uint16_t access_denied = 5;
inline constexpr std::uint16_t invalid_handle = 6;
inline constexpr std::uint16_t mcb_destroyed = 7;
inline constexpr std::uint16_t insufficient_memory = 8;
inline constexpr std::uint16_t invalid_block = 9;
inline constexpr std::uint16_t invalid_access = 12;
inline constexpr std::uint16_t no_more_files = 18;
inline constexpr std::uint16_t seek_error = 25;
inline constexpr std::uint16_t out_of_paper = 28;  // what a full disk reports to a writer
inline constexpr std::uint16_t write_fault = 29;
inline constexpr std::uint16_t read_fault = 30;
}  // namespace dos_error

}  // namespace platform
