#include "kelvat/targa_input.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "kelvat/file_names.h"
#include "kelvat/kelvat_data.h"
#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/near_heap.h"
#include "lib/memory/spans.h"
#include "lib/start/console.h"
#include "lib/start/notes.h"
#include "lib/start/program_exit.h"
#include "lib/start/source_runs.h"
#include "lib/start/strings.h"

namespace kelvat {

namespace {

constexpr std::uint16_t seek_from_current = 1;

// The failure line on standard error for a refusal below, in words of its own: the
// console's sentence follows the name.
void note_refusal(near_ptr name, KelvatText why) {
  switch (why) {
    case KelvatText::name_too_long:
      return lib::note_failure("cannot convert", name, "too long a file name");
    case KelvatText::replaced_by_output:
      return lib::note_failure("cannot convert", name,
                               "its own output would replace it: rename it first");
    case KelvatText::damaged_source:
      return lib::note_failure("cannot read", name,
                               "damaged: the file ends before all of its pixels are read");
    case KelvatText::empty_source:
      return lib::note_failure("cannot read", name, "no pixels: its width or height is 0");
    default:  // not_targa, for a pixel depth this program does not read
      return lib::note_failure("cannot read", name,
                               "pixel depth " + std::to_string(targa_header().pixel_depth) +
                                   ": only 15, 16, 24 and 32 bits a pixel are read");
  }
}

[[noreturn]] void refuse_source(near_ptr name, KelvatText why) {
  lib::print_text(text(KelvatText::two_line_ends));
  lib::print_text(name);
  lib::print_line(text(why));
  note_refusal(name, why);
  lib::program_exit(1);
}

// The near heap's overflow message for a request that may not fit in 16 bits.
[[noreturn]] void near_overflow(std::uint32_t bytes) {
  const std::uint32_t requested = bytes;
  lib::StackSpace digits(12);
  auto at = static_cast<near_ptr>(digits.address() + 11);
  lib::set_near_byte(at, 0);
  do {
    at = static_cast<near_ptr>(at - 1);
    lib::set_near_byte(at, static_cast<std::uint8_t>('0' + bytes % 10));
    bytes /= 10;
  } while (bytes != 0);
  lib::dos_print(lib::text(lib::Text::internal_overflow));
  lib::dos_print(at);
  lib::dos_print(lib::text(lib::Text::bytes_requested));
  const std::uint16_t free = lib::near_bytes_free();
  lib::dos_print_unsigned(free);
  lib::dos_print(lib::text(lib::Text::bytes_free));
  lib::note_near_overflow(requested, free);
  lib::program_exit(1);
}

// 15 is the 16-bit form whose attribute bit is not counted as such; 24 and 32 are
// read as true colour.
bool readable_depth(std::uint8_t depth) {
  return depth == formats::targa_depth_15 || depth == formats::targa_pixel_depth ||
         depth == formats::targa_depth_24 || depth == formats::targa_depth_32;
}

// What the Targa types other than 2 hold, for the note after a refusal.
std::string type_kind(std::uint8_t type) {
  switch (type) {
    case 1:
      return " (colour-mapped)";
    case 3:
      return " (grey)";
    case 9:
      return " (run-length packed, colour-mapped)";
    case 10:
      return " (run-length packed)";
    case 11:
      return " (run-length packed, grey)";
    default:
      return "";
  }
}

bool skip_bytes(std::uint16_t handle, std::uint32_t count) {
  if (count == 0) return true;
  return lib::file_seek(handle, static_cast<std::int32_t>(count), seek_from_current) >= 0;
}

}  // namespace

std::uint16_t open_source(near_ptr name, lib::RunNames* names) {
  const near_ptr buffer = lib::near_address(globals().source_name);
  if (lib::string_length(name) > longest_source_name)
    refuse_source(name, KelvatText::name_too_long);
  name_with_default_extension(buffer, name, text(KelvatText::extension_icb));
  std::uint16_t handle = lib::file_open(buffer, "rb");
  if (handle == 0 && !has_extension(name)) {
    name_with_default_extension(buffer, name, text(KelvatText::extension_tga));
    handle = lib::file_open(buffer, "rb");
  }
  if (handle == 0) {
    const std::string why = lib::dos_error_words(lib::file_error());
    lib::print_text(text(KelvatText::cannot_open_input));
    lib::note_failed_opens();
    lib::note_failure("cannot open", buffer, why);  // when the host's reason named nothing
    lib::program_exit(1);
  }
  // A source that already carries an output's name (a Targa file called x.pic, or a
  // link to one) would be lost to that conversion in the second pass.
  if (names != nullptr) {
    const near_ptr output = lib::near_address(globals().output_name);
    output_name_for(output, name);
    if (const auto clash = names->add(buffer, output)) {
      lib::file_close(handle);
      if (clash->own()) refuse_source(name, KelvatText::replaced_by_output);
      lib::print_text(text(KelvatText::two_line_ends));
      lib::print_clash(*clash, text(KelvatText::replaced_by_output));
      lib::end_run(1);  // the other source is in the run too: no source may go on
    }
  }
  lib::print_text(text(KelvatText::name_before));
  lib::print_text(buffer);
  lib::print_text(text(KelvatText::name_after));
  return handle;
}

void read_targa_header(std::uint16_t handle, near_ptr name, bool check) {
  formats::TargaHeader& h = targa_header();
  const near_ptr at = lib::near_address(&h);
  if (lib::handle_read(handle, at, formats::targa_header_size) != formats::targa_header_size) {
    refuse_source(name, KelvatText::damaged_source);
  }
  if (check && h.image_type != formats::targa_type_true_colour) {
    // A run-length or colour-mapped file is what today's tools write unless asked
    // otherwise; the PC's message alone does not say how to get a file that is read.
    lib::print_text(text(KelvatText::two_line_ends));
    lib::print_text(name);
    lib::print_line(text(KelvatText::not_targa));
    lib::note_reason(lib::host_text(name) + ": image type " + std::to_string(h.image_type) +
                     type_kind(h.image_type) + std::string(type_hint_not_read));
    for (const std::string_view command : type_hint_commands) lib::note_reason(command);
    lib::program_exit(1);
  }
  if (check && !readable_depth(h.pixel_depth)) refuse_source(name, KelvatText::not_targa);
  if (h.width == 0 || h.height == 0) refuse_source(name, KelvatText::empty_source);
  // A seek past the end succeeds; the first row read then comes up short.
  bool ok = skip_bytes(handle, h.id_length);
  if (ok && h.colour_map_type != 0) {
    ok = skip_bytes(handle, std::uint32_t{h.colour_map_length} *
                                formats::targa_colour_map_entry_bytes(h.colour_map_entry_bits));
  }
  if (!ok) refuse_source(name, KelvatText::damaged_source);
}

std::uint16_t source_pixel_bytes() {
  switch (targa_header().pixel_depth) {
    case formats::targa_depth_24:
      return 3;
    case formats::targa_depth_32:
      return 4;
    default:
      return formats::targa_pixel_bytes;
  }
}

near_ptr row_buffer_alloc(std::uint16_t width, std::uint16_t pixel_bytes) {
  const std::uint32_t bytes = std::uint32_t{width} * pixel_bytes;
  if (bytes > lib::near_request_limit) near_overflow(bytes);
  return lib::near_alloc(static_cast<std::uint16_t>(bytes));
}

void read_source_row(std::uint16_t handle, near_ptr row, std::uint16_t width,
                     std::uint16_t pixel_bytes, near_ptr name) {
  // row_buffer_alloc has held the row's size to what the near heap can give.
  const auto bytes = static_cast<std::uint16_t>(std::uint32_t{width} * pixel_bytes);
  if (lib::handle_read(handle, row, bytes) != bytes)
    refuse_source(name, KelvatText::damaged_source);
  if (pixel_bytes != formats::targa_pixel_bytes) true_colour_to_words(row, width, pixel_bytes);
}

namespace {

constexpr std::array<std::uint8_t, 256> five_bit_table = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = static_cast<std::uint8_t>(five_bits_of(c));
  return t;
}();

}  // namespace

void true_colour_to_words(near_ptr row, std::uint16_t width, std::uint16_t pixel_bytes) {
  std::uint8_t* b = lib::near_span(row, std::size_t{width} * pixel_bytes).data();
  // Word x lies at bytes 2x and 2x + 1, at or below pixel x's first byte (3x or 4x), so
  // going forward every pixel is read before a word overwrites it.
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint8_t* p = b + x * pixel_bytes;
    const auto c = static_cast<std::uint16_t>(five_bit_table[p[2]] << 10 |
                                              five_bit_table[p[1]] << 5 | five_bit_table[p[0]]);
    b[2 * x] = static_cast<std::uint8_t>(c);
    b[2 * x + 1] = static_cast<std::uint8_t>(c >> 8);
  }
}

void mirror_row(near_ptr row, std::uint16_t width) {
  std::uint8_t* b = lib::near_span(row, std::size_t{width} * 2).data();
  if (width < 2) return;
  for (std::uint32_t l = 0, r = width - 1u; l < r; ++l, --r) {
    std::swap(b[2 * l], b[2 * r]);
    std::swap(b[2 * l + 1], b[2 * r + 1]);
  }
}

void clear_frequency_table(segment_t table) {
  // Two fills of 32 KB: the block is one whole segment.
  for (std::uint32_t half = 0; half < 2; ++half) {
    auto row = lib::far_row(table, half * 0x8000, 0x8000);
    for (std::uint8_t& b : row.bytes) b = 0;
  }
}

namespace {

// The table seen as the host's 16-bit words: the block starts on a paragraph, so
// every counter is aligned, and the host is little-endian like the PC.
using Counter = std::uint16_t __attribute__((may_alias));

// One pixel's count: its counter up by one unless it already stands at the limit.
inline void count_pixel(Counter* counters, const std::uint8_t* pixel_bytes) {
  std::uint16_t pixel;
  std::memcpy(&pixel, pixel_bytes, sizeof pixel);
  Counter& c = counters[pixel & formats::targa_colour_mask];
  c = static_cast<std::uint16_t>(c + (c != counter_limit));
}

}  // namespace

void count_row(segment_t table, near_ptr row, std::uint16_t n) {
  auto* counters =
      reinterpret_cast<Counter*>(lib::far_row(table, 0, 2 * colour_table_entries).bytes.data());
  const std::uint8_t* pixels = lib::near_span(row, std::size_t{n} * 2).data();
  // Whole little-endian words in and out: a counter stored as two bytes and loaded
  // again as one word a pixel later (a repeated colour) cannot be forwarded from the
  // stores and stalls the loop.
  // Neighbouring pixels often share a colour, and each count of a colour waits for
  // the one before it. Four stretches of the row counted side by side keep four such
  // chains in flight; the counts, being sums, come out the same in any order.
  const std::uint32_t quarter = n / 4u;
  const std::uint8_t* p0 = pixels;
  const std::uint8_t* p1 = pixels + 2 * quarter;
  const std::uint8_t* p2 = pixels + 4 * quarter;
  const std::uint8_t* p3 = pixels + 6 * quarter;
  for (std::uint32_t x = 0; x < quarter; ++x) {
    count_pixel(counters, p0 + 2 * x);
    count_pixel(counters, p1 + 2 * x);
    count_pixel(counters, p2 + 2 * x);
    count_pixel(counters, p3 + 2 * x);
  }
  for (std::uint32_t x = 4 * quarter; x < n; ++x) count_pixel(counters, pixels + 2 * x);
}

std::uint16_t count_present_colours(segment_t table, near_ptr flags) {
  const std::uint8_t* counters = lib::far_row(table, 0, 2 * colour_table_entries).bytes.data();
  std::uint8_t* f = lib::near_span(flags, colour_table_entries).data();
  std::uint32_t present = 0;
  for (std::uint32_t c = 0; c < colour_table_entries; ++c) {
    const bool seen = (counters[2 * c] | counters[2 * c + 1]) != 0;
    f[c] = seen ? 1 : 0;
    present += seen ? 1 : 0;
  }
  return static_cast<std::uint16_t>(present);
}

void count_source(segment_t table, near_ptr name, lib::RunNames* names) {
  const std::uint16_t handle = open_source(name, names);
  read_targa_header(handle, name, true);
  const std::uint16_t width = targa_header().width;
  const std::uint16_t height = targa_header().height;
  const std::uint16_t pixel_bytes = source_pixel_bytes();
  const near_ptr row = row_buffer_alloc(width, pixel_bytes);
  for (std::uint16_t y = 0; y < height; ++y) {
    read_source_row(handle, row, width, pixel_bytes, name);
    count_row(table, row, width);
  }
  lib::near_free(row);
  lib::file_close(handle);
}

}  // namespace kelvat
