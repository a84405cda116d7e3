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
#include "readers/load_guard.h"
#include "readers/pcx_lines.h"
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

// What the end of a file that may hold a 256-colour palette there gives.
enum class EndPalette {
  found,  // the marker and the palette
  // Quirk: a file without the marker has no palette at its end; its header map is all
  // there is.
  end_palette_unmarked,
  too_short,  // the file cannot hold one behind its header
  read_failed,
};

// The last pcx_end_palette_bytes of the file into the palette block (its kind byte
// and payload), when the file is long enough to hold them behind its header; the file
// position is then at the end.
EndPalette read_end_palette(std::uint16_t handle, near_ptr block) {
  const std::int64_t end = lib::file_seek(handle, 0, lib::SeekOrigin::end);
  if (end < 0) return EndPalette::read_failed;
  if (end < pcx_data_start + pcx_end_palette_bytes) return EndPalette::too_short;
  if (lib::file_seek(handle, static_cast<std::int32_t>(end - pcx_end_palette_bytes),
                     lib::SeekOrigin::start) < 0)
    return EndPalette::read_failed;
  if (lib::file_read(handle, block, pcx_end_palette_bytes) != 0) return EndPalette::read_failed;
  return lib::near_byte(block) == pcx_end_palette_mark ? EndPalette::found
                                                       : EndPalette::end_palette_unmarked;
}

// The palette block for 16 and 256 colours (8 colours take the 16-colour form, their
// values being the first 8 of its entries): the header's colour map, over the default
// palette for 256. A version 5 file of one 8-bit plane whose end holds the 256-colour
// palette gives all of that instead; without the marker before it the header's map
// stands (end_palette_unmarked), and the version is looked at for nothing else
// (pcx_detect_max_version). `looked` says whether the file's end was read
// (the file position moved there), `failed` whether a DOS call failed meanwhile.
near_ptr build_palette(std::uint16_t handle, const PcxHeader& header, std::uint8_t bits,
                       std::uint8_t planes, bool& looked, bool& failed) {
  const unsigned pixel_bits = unsigned{bits} * planes;
  if (pixel_bits != 3 && pixel_bits != 4 && pixel_bits != 8) return 0;
  const bool sixteen = pixel_bits != 8;
  const near_ptr block = lib::near_alloc(
      lib::palette_block_size(sixteen ? lib::palette_kind::rgb16 : lib::palette_kind::rgb256));
  const near_ptr entries = lib::palette_payload(block);
  if (!sixteen && planes == 1 && header.version >= pcx_end_palette_version) {
    const EndPalette end = read_end_palette(handle, block);
    looked = true;
    if (end == EndPalette::read_failed) failed = true;
    if (end == EndPalette::found) {
      lib::set_near_byte(block, lib::palette_kind::rgb256);
      std::uint8_t* to = lib::near_span(entries, lib::rgb256_payload_bytes).data();
      for (int i = 0; i < lib::rgb256_payload_bytes; ++i)
        to[i] = static_cast<std::uint8_t>(to[i] >> 2);
      return block;
    }
  }
  lib::set_near_byte(block, sixteen ? lib::palette_kind::rgb16 : lib::palette_kind::rgb256);
  if (!sixteen) lib::default_palette_256(entries);
  // The header's map is the first 16 entries.
  static_assert(sizeof header.colour_map == lib::rgb16_payload_bytes);
  std::uint8_t* to = lib::near_span(entries, lib::rgb16_payload_bytes).data();
  for (int i = 0; i < lib::rgb16_payload_bytes; ++i)
    to[i] = static_cast<std::uint8_t>(header.colour_map[i] >> 2);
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

// A header's geometry, once its lines can fill a picture's rows.
struct PcxShape {
  std::uint8_t bits = 0, planes = 0;
  std::uint16_t width = 0, height = 0;
  std::uint32_t bytes_per_line = 0, row_bytes = 0;
  std::uint32_t length = 0;  // L, one decoded scan line: every plane's part
};

// Headers whose lines could not fill the picture's rows are refused: no planes, a pixel
// size the Picture cannot hold, or fewer bytes per plane line than a row of the picture
// takes. A sound header whose bounds hold no pixel (xmax = xmin - 1, say) is refused as
// a picture without pixels.
LoadStatus check_header(const PcxHeader& h, PcxShape& shape) {
  if (h.manufacturer != pcx_manufacturer || h.encoding != pcx_run_length) {
    return LoadStatus::bad_file;
  }
  shape.bits = h.bits;
  shape.planes = h.planes;
  shape.width = static_cast<std::uint16_t>(h.xmax - h.xmin + 1);
  shape.height = static_cast<std::uint16_t>(h.ymax - h.ymin + 1);
  shape.bytes_per_line = h.bytes_per_line;
  shape.row_bytes = plane_row_bytes(shape.width, shape.bits);
  if (shape.bits == 0 || shape.bits > pcx_max_bits || shape.planes == 0 ||
      !pcx_plane_line_holds_row(shape.bytes_per_line, shape.row_bytes)) {
    return LoadStatus::bad_file;
  }
  if (shape.width == 0 || shape.height == 0) return LoadStatus::no_pixels;
  shape.length = shape.planes * shape.bytes_per_line;
  return LoadStatus::ok;
}

// Quirk: writers put colours, or a CGA background and palette number, there, and readers
// disagree on the meaning; the CGA's colours stand, and the user is told.
//
// Four colours take no palette from a PCX (build_palette gives none), whatever its
// header's colour map holds. Whether the first four colours there hold anything.
bool header_colours_of_four_unused(const PcxHeader& h, const PcxShape& shape) {
  if (unsigned{shape.bits} * shape.planes != 2) return false;
  for (unsigned i = 0; i < 12; ++i) {
    if (h.colour_map[i] != 0) return true;
  }
  return false;
}

// Quirk: cut files are common in old collections; what is there is shown, and the user
// is told what is missing.
//
// The file ended inside this line when the decoder took every byte there was and they
// give less than a line: it and every line after it are missing (the decoder made them
// 0).
bool file_ends_inside_image(const std::uint8_t* window, std::uint32_t consumed,
                            std::uint32_t available, bool window_full, std::uint32_t length) {
  return consumed == available && !window_full && decoded_bytes(window, consumed, length) < length;
}

// Decodes the scan lines into the Picture, the file's top line into its last row, and
// counts the rows the file did not give whole. The window holds twice one scan line and
// is refilled with exactly what the previous line took, so each line costs one read
// whatever its compression. False on a DOS error or a line no window could hold.
bool read_lines(std::uint16_t handle, const PcxShape& shape, const lib::Picture& picture,
                segment_t line, segment_t window, std::uint16_t& rows_missing) {
  const std::uint32_t length = shape.length;
  const std::uint32_t window_size = 2 * length;
  std::uint32_t held = 0;
  for (std::uint32_t i = 0; i < shape.height; ++i) {
    const std::int64_t got = read_window(handle, window, held, window_size - held);
    if (got < 0) return false;
    const auto available = static_cast<std::uint32_t>(held + got);
    const bool window_full = available == window_size;
    std::uint8_t* const w = lib::far_row(window, 0, window_size).bytes.data();
    std::uint8_t* const l = lib::far_row(line, 0, length).bytes.data();
    std::uint32_t consumed = 0;
    if (decode_pcx_line(w, available, window_full, l, length, consumed) != PcxLine::decoded) {
      return false;
    }
    if (rows_missing == 0 && file_ends_inside_image(w, consumed, available, window_full, length))
      rows_missing = static_cast<std::uint16_t>(shape.height - i);
    held = available - consumed;
    std::memmove(w, w + consumed, held);

    const std::uint32_t row = shape.height - 1 - i;
    for (std::uint32_t k = 0; k < shape.planes; ++k) {
      const lib::FarRow to =
          lib::far_row(plane_segment(picture, k), row * shape.row_bytes, shape.row_bytes);
      std::memcpy(to.bytes.data(), l + k * shape.bytes_per_line, shape.row_bytes);
    }
  }
  return true;
}

}  // namespace

LoadOutcome load_pcx(std::uint16_t handle) {
  LoadGuard load;
  segment_t& line = load.buffer;
  segment_t& window = load.block;
  const lib::StackSpace header_space(sizeof(PcxHeader));
  const near_ptr at = header_space.address();
  if (lib::file_read(handle, at, pcx_header_read) != 0) return load.fail(LoadStatus::bad_file);
  const PcxHeader& h = lib::near_ref<PcxHeader>(at);
  PcxShape shape;
  const LoadStatus checked = check_header(h, shape);
  if (checked != LoadStatus::ok) return load.fail(checked);
  const bool header_colours_unused = header_colours_of_four_unused(h, shape);

  bool from_end = false, palette_failed = false;
  load.palette = build_palette(handle, h, shape.bits, shape.planes, from_end, palette_failed);
  if (palette_failed) return load.fail(LoadStatus::bad_file);
  load.picture = lib::picture_create(shape.width, shape.height, shape.bits,
                                     static_cast<std::uint8_t>(shape.planes - 1));
  if (load.picture == 0) return load.fail(LoadStatus::no_picture);
  if (!planes_hold(lib::picture_at(load.picture),
                   plane_bytes(shape.width, shape.height, shape.bits))) {
    return load.fail(LoadStatus::no_picture);
  }
  load.give_palette_to_picture();

  line = alloc_buffer(shape.length);
  window = alloc_buffer(2 * shape.length);
  // After a look at the file's end the image data are found from the start.
  if ((from_end ? lib::file_seek(handle, pcx_data_start, lib::SeekOrigin::start)
                : lib::file_seek(handle, pcx_data_start - pcx_header_read,
                                 lib::SeekOrigin::current)) < 0) {
    return load.fail(LoadStatus::bad_file);
  }
  std::uint16_t rows_missing = 0;
  if (!read_lines(handle, shape, lib::picture_at(load.picture), line, window, rows_missing)) {
    return load.fail(LoadStatus::bad_file);
  }
  return load.loaded(
      {.rows_missing = rows_missing, .header_colours_unused = header_colours_unused});
}

}  // namespace readers
