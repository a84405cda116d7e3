#include "lib/graphics/adapters.h"

#include "lib/graphics/bios_services.h"
#include "lib/graphics/graphics_data.h"
#include "lib/start/stack_space.h"

namespace lib {
namespace {

constexpr std::uint8_t pcjr_model = 0xFD;
constexpr std::uint16_t ega_save_pointer = 0xA8;
constexpr std::uint16_t ega_info = 0x87;
constexpr std::uint8_t ega_memory_bits = 0x60;  // both clear: 64 KB of display memory
constexpr std::uint16_t video_rom_signature = 0x1E;
constexpr std::uint8_t mode_256_supported = 0x08;  // static functionality table, byte 2
constexpr std::uint8_t highest_pre_vga_display = 6;

bool ega_bios_present() {
  return bios_data_dword(ega_save_pointer) != 0 &&
         bios_far_byte(video_rom_segment, video_rom_signature) == 'I' &&
         bios_far_byte(video_rom_segment, video_rom_signature + 1) == 'B' &&
         bios_far_byte(video_rom_segment, video_rom_signature + 2) == 'M';
}

// INT 10h 1Bh fills a 64-byte buffer whose first word pair points to the static
// functionality table. A BIOS that reports the 256-colour mode counts as VGA/MCGA
// unless its display combination names only displays an EGA BIOS could drive too.
bool vga_256_present() {
  StackSpace buffer(64);
  platform::Regs r;
  r.ax = 0x1B00;
  r.bx = 0;
  r.es = data_segment();
  r.di = buffer.address();
  video_bios(r);
  if (r.al() != 0x1B) return false;
  const std::uint16_t table_off = near_word(buffer.address());
  const segment_t table_seg = near_word(static_cast<near_ptr>(buffer.address() + 2));
  if ((bios_far_byte(table_seg, static_cast<std::uint16_t>(table_off + 2)) & mode_256_supported) ==
      0)
    return false;
  platform::Regs c;
  c.ax = 0x1A00;
  video_bios(c);
  return c.al() != 0x1A || c.bl() > highest_pre_vga_display || c.bh() > highest_pre_vga_display;
}

}  // namespace

void detect_adapters() {
  GraphicsInit& g = graphics_init();
  if (g.adapter_probe_pending == 0) return;
  g.adapter_probe_pending = 0;
  AdapterFacts& facts = adapter_facts();
  facts.is_pcjr = 0;
  facts.ega_64k = 0;
  facts.vga_256 = 0;

  if (rom_model_byte() == pcjr_model) facts.is_pcjr = 1;
  if (ega_bios_present() && (bios_data_byte(ega_info) & ega_memory_bits) == 0) facts.ega_64k = 1;
  if (vga_256_present()) facts.vga_256 = 1;
}

}  // namespace lib
