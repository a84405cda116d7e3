#include "platform/bios.h"

namespace platform {
namespace {
// Where the ROM keeps the static functionality table that INT 10h function 1Bh points to.
constexpr segment_t rom_segment = 0xF000;
constexpr std::uint16_t functionality_table = 0xE000;
}  // namespace

DisplayProfile plain_colour_display() { return DisplayProfile{}; }

DisplayProfile pcjr_display() {
  DisplayProfile d;
  d.model_byte = 0xFD;
  d.pcjr_page_register = 0x3F;  // CRT and processor pages 7: the top 16 KB of 128 KB
  return d;
}

DisplayProfile ega_display(bool only_64k) {
  DisplayProfile d;
  d.video_rom_ibm = true;
  d.ega_save_pointer = 0xC0000A10;
  d.ega_info = only_64k ? 0x00 : 0x60;
  return d;
}

DisplayProfile vga_display() {
  DisplayProfile d = ega_display(false);
  d.answers_functionality = true;
  d.functionality_byte2 = 0x0F;  // modes 10h to 13h
  d.answers_display_combination = true;
  d.active_display = 8;  // VGA with a colour monitor
  d.alternate_display = 0;
  return d;
}

DisplayProfile mcga_display() {
  DisplayProfile d;
  d.model_byte = 0xFA;  // PS/2 model 30
  d.answers_functionality = true;
  d.functionality_byte2 = 0x0C;  // modes 11h and 13h
  d.answers_display_combination = true;
  d.active_display = 0x0C;  // MCGA with a colour monitor
  d.alternate_display = 0;
  return d;
}

DisplayProfile vga_bios_ega_display() {
  DisplayProfile d = vga_display();
  d.active_display = 4;  // EGA with a colour monitor
  d.alternate_display = 0;
  return d;
}

void bios_setup(Memory& mem, const DisplayProfile& d) {
  mem.write8(0x40, 0x84, d.text_rows_minus_one);
  mem.write8(0x40, 0x87, d.ega_info);
  mem.write8(0x40, 0x8A, d.pcjr_page_register);
  mem.write32(0x40, 0xA8, d.ega_save_pointer);
  mem.write8(0xF000, 0xFFFE, d.model_byte);
  if (d.video_rom_ibm) {
    mem.write8(0xC000, 0x1E, 'I');
    mem.write8(0xC000, 0x1F, 'B');
    mem.write8(0xC000, 0x20, 'M');
  }
  mem.write8(rom_segment, functionality_table + 0, 0xFF);
  mem.write8(rom_segment, functionality_table + 1, 0xE0);
  mem.write8(rom_segment, functionality_table + 2, d.functionality_byte2);
}

void bios_int10(Memory& mem, const DisplayProfile& d, Regs& r) {
  if (r.ah() == 0x1B && d.answers_functionality) {
    for (std::uint16_t i = 0; i < 64; ++i)
      mem.write8(r.es, static_cast<std::uint16_t>(r.di + i), 0);
    mem.write16(r.es, r.di, functionality_table);
    mem.write16(r.es, static_cast<std::uint16_t>(r.di + 2), rom_segment);
    r.set_al(0x1B);
  } else if (r.ax == 0x1A00 && d.answers_display_combination) {
    r.set_al(0x1A);
    r.set_bl(d.active_display);
    r.set_bh(d.alternate_display);
  }
}

}  // namespace platform
