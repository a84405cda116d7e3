#include "lib/graphics/video_modes.h"

#include "lib/graphics/adapters.h"
#include "lib/graphics/bios_services.h"
#include "lib/graphics/graphics_data.h"
#include "lib/memory/near_heap.h"

namespace lib {
namespace {

constexpr std::uint16_t text_rows_minus_one = 0x84;  // BIOS data area
constexpr std::uint16_t pcjr_page_register = 0x8A;   // BIOS data area
constexpr std::uint8_t pcjr_processor_page = 0x38;   // bits 3 to 5
constexpr std::uint16_t bank_step = 0x2000;          // bytes between interleaved banks
constexpr std::uint16_t text_standard_lines = 25;
constexpr segment_t vga_256_segment = 0xA000;

// The floor of log2 v, and 0 for 0: what shifting v right until it is gone counts.
constexpr std::uint8_t log2_floor(std::uint8_t v) {
  std::uint8_t n = 0;
  while (v > 1) {
    v = static_cast<std::uint8_t>(v >> 1);
    ++n;
  }
  return n;
}

// (1 << n) - 1 in 8 bits: a shift by 8 or more leaves 0, so the mask is 0xFF.
constexpr std::uint8_t low_mask8(std::uint32_t n) {
  return static_cast<std::uint8_t>(n >= 8 ? 0xFF : (1u << n) - 1);
}

// Screen line s (0 at the top) lies in bank s mod banks, at row s div banks of it;
// row y counts from the bottom line.
void build_screen_row_table(std::uint16_t width, std::uint16_t height) {
  DrawState& s = draw_state();
  near_release(s.row_table);
  const near_ptr table = near_alloc(static_cast<std::uint16_t>(height * 4u));
  s.row_table = table;
  const std::uint32_t row_bytes = screen_row_bytes(width);
  const std::uint32_t banks = s.bank_mask + 1u;
  for (std::uint32_t line = 0; line < height; ++line) {
    const std::uint32_t offset = (line / banks) * row_bytes + (line % banks) * bank_step;
    const auto y = static_cast<std::uint16_t>(height - 1 - line);
    near_ref<Le32>(static_cast<near_ptr>(table + 4u * y)) = offset;
  }
  s.x_min = 0;
  s.x_max = static_cast<std::uint16_t>(width - 1);
  s.y_min = 0;
  s.y_max = static_cast<std::uint16_t>(height - 1);
  s.max_x = static_cast<std::uint16_t>(width - 1);
  s.max_y = static_cast<std::uint16_t>(height - 1);
}

}  // namespace

void derive_pixel_constants() {
  DrawState& s = draw_state();
  s.pixel_mask = low_mask8(s.bits);
  s.bits_shift = log2_floor(s.bits);
  s.pixels_per_byte = static_cast<std::uint8_t>(s.bits_shift >= 4 ? 0 : 8 >> s.bits_shift);
  s.ppb_shift = log2_floor(s.pixels_per_byte);
  s.colour_mask = low_mask8(static_cast<std::uint32_t>(s.bits) * (s.extra_planes + 1u));
}

std::uint16_t screen_row_bytes(std::uint16_t width) {
  const DrawState& s = draw_state();
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(width + s.pixels_per_byte - 1) >>
                                    s.ppb_shift);
}

void select_mode(std::uint16_t letter) {
  detect_adapters();

  const GraphicsInit& g = graphics_init();
  const std::size_t row = mode_row_index(letter);
  if (row == mode_count) return;             // not a mode letter
  std::uint8_t kind = plane_access::packed;  // a text mode's one plane
  if (is_graphics_letter(letter)) {
    kind = g.plane_access_table[row];
    // Paired planes exist only on an EGA with 64 KB; elsewhere those modes have
    // ordinary EGA planes.
    if (kind == plane_access::ega_pairs && adapter_facts().ega_64k == 0) kind = plane_access::ega;
  }
  const ModeEntry entry = g.mode_table[row];

  DrawState& s = draw_state();
  s.current_mode_letter = static_cast<std::uint8_t>(letter);
  const std::uint16_t width = entry.width;
  std::uint16_t height = entry.height;
  if (letter == mode_letter::text_lines_of_display) {
    const std::uint16_t lines = bios_data_byte(text_rows_minus_one) + 1u;
    if (lines > text_standard_lines) height = lines;
  }

  s.bits = static_cast<std::uint8_t>(entry.bits);
  s.extra_planes = static_cast<std::uint8_t>(entry.extra_planes);
  s.current_plane = 0;
  s.screen_seg = entry.screen_seg;
  if (letter == mode_letter::vga_256_colour && adapter_facts().vga_256 != 0)
    s.screen_seg = vga_256_segment;
  if (letter == mode_letter::pcjr_16_colour && adapter_facts().is_pcjr != 0)
    s.screen_seg =
        static_cast<segment_t>((bios_data_byte(pcjr_page_register) & pcjr_processor_page) * 128u);
  s.plane_access = kind;
  s.select_plane = kind;
  s.plane_stride = kind == plane_access::separate ? separate_plane_stride : 0;

  derive_pixel_constants();
  s.bank_mask = entry.bank_mask;
  build_screen_row_table(width, height);
}

}  // namespace lib
