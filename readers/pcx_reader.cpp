#include "readers/pcx_reader.h"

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
#include "readers/pcx_lines.h"
#include "readers/reader_data.h"
#include "readers/reader_io.h"

namespace readers {

using namespace formats;
namespace {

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

// The last pcx_end_palette_bytes of the file into the palette block (its kind byte
// and payload), when the file is long enough to hold them behind its header; the file
// position is then at the end. 1 when they start with the marker, 0 when the file has
// no such palette, -1 on a DOS error.
int read_end_palette(std::uint16_t handle, near_ptr block) {
  const std::int64_t end = lib::file_seek(handle, 0, 2);
  if (end < 0) return -1;
  if (end < pcx_data_start + pcx_end_palette_bytes) return 0;
  if (lib::file_seek(handle, static_cast<std::int32_t>(end - pcx_end_palette_bytes), 0) < 0)
    return -1;
  if (lib::file_read(handle, block, pcx_end_palette_bytes) != 0) return -1;
  return lib::near_byte(block) == pcx_end_palette_mark ? 1 : 0;
}

// The palette block for 16 and 256 colours (8 colours take the 16-colour form, their
// values being the first 8 of its entries): the header's colour map, over the default
// palette for 256. A version 5 file of one 8-bit plane whose end holds the 256-colour
// palette gives all of that instead; without the marker before it the header's map
// stands (end_palette_unmarked), and the version is looked at for nothing else
// (any_version_byte). `looked` says whether the file's end was read
// (the file position moved there), `failed` whether a DOS call failed meanwhile.
near_ptr build_palette(std::uint16_t handle, const PcxHeader& header, std::uint8_t bits,
                       std::uint8_t planes, bool& looked, bool& failed) {
  const unsigned pixel_bits = unsigned{bits} * planes;
  if (pixel_bits != 3 && pixel_bits != 4 && pixel_bits != 8) return 0;
  const bool sixteen = pixel_bits != 8;
  const near_ptr block = lib::near_alloc(sixteen ? 1 + 48 : 1 + 768);
  const near_ptr entries = lib::palette_payload(block);
  if (!sixteen && planes == 1 && header.version >= pcx_end_palette_version) {
    const int found = read_end_palette(handle, block);
    looked = true;
    if (found < 0) failed = true;
    if (found == 1) {
      lib::set_near_byte(block, lib::palette_kind::rgb256);
      std::uint8_t* to = lib::near_span(entries, 768).data();
      for (int i = 0; i < 768; ++i) to[i] = static_cast<std::uint8_t>(to[i] >> 2);
      return block;
    }
  }
  lib::set_near_byte(block, sixteen ? lib::palette_kind::rgb16 : lib::palette_kind::rgb256);
  if (!sixteen) lib::default_palette_256(entries);
  std::uint8_t* to = lib::near_span(entries, 48).data();
  for (int i = 0; i < 48; ++i) to[i] = static_cast<std::uint8_t>(header.colour_map[i] >> 2);
  return block;
}

// The bytes of a line that n bytes of the run-length stream give, at most `length`; a
// run header without its value byte gives none. Only asked when a line may have met
// the end of the file.
std::uint32_t decoded_bytes(const std::uint8_t* stream, std::uint32_t n, std::uint32_t length) {
  std::uint32_t made = 0;
  for (std::uint32_t i = 0; i < n && made < length;) {
    if (stream[i] >= pcx_run_mark) {
      if (i + 1 < n) made += stream[i] & pcx_count_mask;
      i += 2;
    } else {
      ++made;
      ++i;
    }
  }
  return made;
}

}  // namespace

near_ptr load_pcx(std::uint16_t handle) {
  load_status() = load_result::ok;
  rows_missing() = 0;
  header_colours_unused() = 0;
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
    // a pixel size the Picture cannot hold, or fewer bytes per plane line than a row
    // of the picture takes. A sound header whose bounds hold no pixel (xmax = xmin - 1,
    // say) is refused as a picture without pixels.
    if (bits == 0 || bits > pcx_max_bits || planes == 0 ||
        !pcx_plane_line_holds_row(bytes_per_line, row_bytes))
      break;
    if (width == 0 || height == 0) {
      status = load_result::no_pixels;
      break;
    }
    const std::uint32_t length = planes * bytes_per_line;  // L, one decoded scan line
    // Four colours take no palette from a PCX (build_palette gives none), whatever its
    // header's colour map holds: paint programs wrote their colours there, CGA-era
    // writers a background and palette number, and readers disagree on the meaning, so
    // the CGA's colours stand and the user is told (header_colours_of_four_unused).
    if (unsigned{bits} * planes == 2)
      for (unsigned i = 0; i < 12; ++i)
        if (h.colour_map[i] != 0) header_colours_unused() = 1;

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
    // After a look at the file's end the image data are found from the start.
    if ((from_end ? lib::file_seek(handle, pcx_data_start, 0)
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
      if (decode_pcx_line(w, available, available == window_size, l, length, consumed) !=
          PcxLine::decoded) {
        failed = true;
        break;
      }
      // The file ended inside this line when the decoder took every byte there was
      // and they give less than a line: it and every line after it are missing
      // (file_ends_inside_image).
      if (consumed == available && available < window_size && rows_missing() == 0 &&
          decoded_bytes(w, consumed, length) < length) {
        rows_missing() = static_cast<std::uint16_t>(height - i);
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

}  // namespace readers
