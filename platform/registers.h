// The register file that an interrupt call passes and gets back, and the numbers the
// DOS calls pass in it: the function, a seek's origin, the errors that come back. Only
// what the DOS and BIOS services read or set is here; errors come back through the
// carry flag.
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

// The INT 21h functions the programs call, by the number they pass in AH. The library's
// calls and the DOS stand-in's dispatch both name them from here.
enum class DosFunction : std::uint8_t {
  display_string = 0x09,     // DS:DX a text ending in '$'
  set_transfer_area = 0x1A,  // DS:DX the buffer the directory searches fill
  create = 0x3C,             // create or truncate; DS:DX path, CX attribute
  open = 0x3D,               // AL access 0 read, 1 write, 2 both; DS:DX path
  close = 0x3E,              // BX handle
  read = 0x3F,               // BX handle, CX count, DS:DX buffer
  write = 0x40,              // BX handle, CX count, DS:DX buffer
  remove = 0x41,             // delete a file; DS:DX path
  seek = 0x42,               // AL origin, BX handle, CX:DX signed offset
  allocate = 0x48,           // BX paragraphs
  release = 0x49,            // ES the block's segment
  resize = 0x4A,             // ES block, BX paragraphs
  terminate = 0x4C,          // AL exit code
  find_first = 0x4E,         // DS:DX pattern, CX attribute mask
  find_next = 0x4F,
  truename = 0x60,  // DS:SI path, ES:DI the full name DOS resolves it to
};

// Registers for a call of the function, AH set and every other register 0.
inline Regs dos_call(DosFunction function) {
  Regs r;
  r.set_ah(static_cast<std::uint8_t>(function));
  return r;
}
inline DosFunction dos_function_of(const Regs& r) { return static_cast<DosFunction>(r.ah()); }

// Where function 42h counts its offset from (AL).
enum class SeekOrigin : std::uint8_t { start = 0, current = 1, end = 2 };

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
