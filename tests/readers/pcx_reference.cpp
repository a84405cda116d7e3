// The PCX reader in its plain form: every scan line decoded one byte at a time. The
// sameness test reads files of every kind with it and with readers::load_pcx and
// wants the same pictures, palettes, statuses and reads from both.
#include "tests/readers/pcx_reference.h"

#include <algorithm>
#include <cstring>

#include "formats/pcx_layout.h"
#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "lib/start/stack_space.h"
#include "readers/reader_data.h"
#include "readers/reader_io.h"

namespace pcx_reference {

using namespace formats;
namespace {

using namespace readers;

using lib::segment_t;

// Largest piece of one window read: from a normalised address it stays inside its
// segment window. A window of up to this size is refilled by one DOS read per line.
constexpr std::uint32_t window_read_piece = 0xFFF0;

// A far buffer of a 32-bit byte count. A count whose paragraphs a 16-bit request
// cannot name ends the run with the allocator's message for its true size, as an
// exhausted far memory does.
segment_t alloc_buffer(std::uint32_t bytes) {
  const std::uint64_t paras = (std::uint64_t{bytes} + 15) / 16;
  if (paras > 0xFFFF) lib::far_overflow(lib::Text::external_overflow, paras);
  return lib::far_alloc(static_cast<std::uint16_t>(paras));
}

// Reads up to count bytes to byte `offset` of the far block; a short read at the end
// of the file is accepted. The count read, or -1 on a DOS error.
std::int64_t read_window(std::uint16_t handle, segment_t block, std::uint32_t offset,
                         std::uint32_t count) {
  std::int64_t total = 0;
  while (count > 0) {
    const auto piece = static_cast<std::uint16_t>(std::min(count, window_read_piece));
    const lib::FarAddress at = lib::far_normalise(block, offset);
    const std::int32_t got = lib::handle_read_far(handle, at.seg, at.off, piece);
    if (lib::take_file_error() != 0 || got < 0) return -1;
    total += got;
    if (got < piece) break;
    offset += piece;
    count -= piece;
  }
  return total;
}

// The palette block: the whole 256-colour palette from the file's end where a version
// 5 file of one 8-bit plane has one there, otherwise the header's map (over the
// default palette for 256 colours). `looked`: the file position moved to the end.
near_ptr build_palette(std::uint16_t handle, const PcxHeader& header, std::uint8_t bits,
                       std::uint8_t planes, bool& looked, bool& failed) {
  const unsigned pixel_bits = unsigned{bits} * planes;
  if (pixel_bits != 3 && pixel_bits != 4 && pixel_bits != 8) return 0;
  const bool sixteen = pixel_bits != 8;
  const near_ptr block = lib::near_alloc(sixteen ? 1 + 48 : 1 + 768);
  const near_ptr entries = lib::palette_payload(block);
  if (!sixteen && planes == 1 && header.version >= 5) {
    looked = true;
    const std::int64_t end = lib::file_seek(handle, 0, 2);
    if (end < 0) failed = true;
    if (end >= 128 + 769) {
      if (lib::file_seek(handle, static_cast<std::int32_t>(end - 769), 0) < 0 ||
          lib::file_read(handle, block, 769) != 0) {
        failed = true;
      } else if (lib::near_byte(block) == 0x0C) {
        lib::set_near_byte(block, lib::palette_kind::rgb256);
        for (std::uint16_t i = 0; i < 768; ++i) {
          const auto at = static_cast<near_ptr>(entries + i);
          lib::set_near_byte(at, static_cast<std::uint8_t>(lib::near_byte(at) >> 2));
        }
        return block;
      }
    }
  }
  lib::set_near_byte(block, sixteen ? lib::palette_kind::rgb16 : lib::palette_kind::rgb256);
  if (!sixteen) lib::default_palette_256(entries);
  std::uint8_t* to = lib::near_span(entries, 48).data();
  for (int i = 0; i < 48; ++i) to[i] = static_cast<std::uint8_t>(header.colour_map[i] >> 2);
  return block;
}

enum class Line { decoded, window_too_small };

// Decodes one scan line of L bytes from the window's first `available` bytes into
// the line buffer and says how many bytes it took. A run that reaches past the end
// of the line is cut there: each line is one stream of exactly L bytes. When the
// bytes run out before the line is full, either the file has ended (the window was
// not filled) and the rest of the line is 0, like every line after it
// (short_file_rows_are_zero), or the line needs more than the whole window holds,
// which no encoder of the format writes.
Line decode_line(const std::uint8_t* window, std::uint32_t available, bool window_full,
                 std::uint8_t* line, std::uint32_t length, std::uint32_t& consumed) {
  std::uint32_t pos = 0, out = 0;
  while (out < length && pos < available) {
    const std::uint8_t b = window[pos++];
    if (b < pcx_run_mark) {
      line[out++] = b;
      continue;
    }
    if (pos == available) break;  // a run header without its value
    const std::uint8_t value = window[pos++];
    const std::uint32_t n = std::min<std::uint32_t>(b & pcx_count_mask, length - out);
    std::memset(line + out, value, n);
    out += n;
  }
  if (out < length) {
    if (window_full) return Line::window_too_small;
    std::memset(line + out, 0, length - out);
    pos = available;
  }
  consumed = pos;
  return Line::decoded;
}

}  // namespace

near_ptr load_pcx_reference(std::uint16_t handle) {
  load_status() = load_result::ok;
  near_ptr palette = 0;
  near_ptr picture = 0;
  segment_t line = 0, window = 0;
  std::uint16_t status = load_result::bad_file;

  const lib::StackSpace header_space(sizeof(PcxHeader));
  const near_ptr at = header_space.address();
  do {
    if (lib::file_read(handle, at, pcx_header_read) != 0) break;
    const PcxHeader& h = lib::near_ref<PcxHeader>(at);
    if (h.manufacturer != pcx_manufacturer || h.encoding != pcx_run_length) break;
    const std::uint8_t bits = h.bits;
    const std::uint8_t planes = h.planes;
    const auto width = static_cast<std::uint16_t>(h.xmax - h.xmin + 1);
    const auto height = static_cast<std::uint16_t>(h.ymax - h.ymin + 1);
    const std::uint32_t bytes_per_line = h.bytes_per_line;
    const std::uint32_t row_bytes = plane_row_bytes(width, bits);
    // Headers whose lines could not fill the picture's rows are refused: no planes,
    // no pixels, a pixel size the Picture cannot hold, or fewer bytes per plane line
    // than a row of the picture takes.
    if (bits == 0 || bits > 8 || planes == 0 || width == 0 || height == 0 ||
        bytes_per_line < row_bytes)
      break;
    const std::uint32_t length = planes * bytes_per_line;  // L, one decoded scan line

    bool from_end = false, palette_failed = false;
    palette = build_palette(handle, h, bits, planes, from_end, palette_failed);
    if (palette_failed) break;
    picture = lib::picture_create(width, height, bits, static_cast<std::uint8_t>(planes - 1));
    status = load_result::no_picture;
    if (picture == 0) break;
    if (!planes_hold(lib::picture_at(picture), plane_bytes(width, height, bits))) break;
    lib::picture_at(picture).palette_info = palette;
    palette = 0;
    status = load_result::bad_file;

    line = alloc_buffer(length);
    window = alloc_buffer(2 * length);
    if ((from_end ? lib::file_seek(handle, 128, 0)
                  : lib::file_seek(handle, pcx_data_start - pcx_header_read, 1)) < 0)
      break;

    // The window holds twice one scan line and is refilled with exactly what the
    // previous line took, so each line costs one read whatever its compression.
    const std::uint32_t window_size = 2 * length;
    std::uint32_t held = 0;
    bool failed = false;
    for (std::uint32_t i = 0; i < height; ++i) {
      const std::int64_t got = read_window(handle, window, held, window_size - held);
      if (got < 0) {
        failed = true;
        break;
      }
      const auto available = static_cast<std::uint32_t>(held + got);
      std::uint8_t* const w = lib::far_row(window, 0, window_size).bytes.data();
      std::uint8_t* const l = lib::far_row(line, 0, length).bytes.data();
      std::uint32_t consumed = 0;
      if (decode_line(w, available, available == window_size, l, length, consumed) !=
          Line::decoded) {
        failed = true;
        break;
      }
      held = available - consumed;
      std::memmove(w, w + consumed, held);

      // The file's top line is the last Picture row.
      const lib::Picture& p = lib::picture_at(picture);
      const std::uint32_t row = height - 1 - i;
      for (std::uint32_t k = 0; k < planes; ++k) {
        const lib::FarRow to = lib::far_row(plane_segment(p, k), row * row_bytes, row_bytes);
        std::memcpy(to.bytes.data(), l + k * bytes_per_line, row_bytes);
      }
    }
    if (failed) break;
    lib::far_release(window);
    lib::far_release(line);
    return picture;
  } while (false);

  lib::far_release(window);
  lib::far_release(line);
  lib::near_release(palette);
  lib::picture_free(picture);
  load_status() = status;
  return load_failed;
}

}  // namespace pcx_reference
