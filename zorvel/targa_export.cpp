#include "zorvel/targa_export.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "lib/files/handles.h"
#include "lib/graphics/draw_target.h"
#include "lib/graphics/video_modes.h"
#include "lib/memory/near_heap.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "zorvel/zorvel_data.h"

namespace zorvel {

namespace {

using lib::near_ptr;

// The row buffer holds at most this many pixels (and 7 more), two bytes each, so it
// never takes more of the near heap than 16 KB whatever the width; a wider row is
// expanded in pieces of this many pixels.
constexpr std::uint32_t max_piece_pixels = 8192;
static_assert(max_piece_pixels % 8 == 0, "2-colour pieces start on a byte");

constexpr std::uint16_t default_cga_palette = 2;
constexpr std::uint8_t cga_background_bits = 15;  // what the CGA colour register holds
constexpr std::uint8_t ega_colour_bits = 63;      // the EGA palette register's six bits
constexpr std::uint16_t palette_256_bytes = 768;

std::uint16_t colour_of(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return targa_colour(component_5_bits(red), component_5_bits(green), component_5_bits(blue));
}

// The payload bytes the picture's palette block holds, if it is of the given kind and
// holds all of that kind's payload; 0 otherwise. A block read from a Vendal file is as
// long as the file said, so a short one counts as no palette rather than being read
// past its end.
near_ptr whole_palette(const lib::Picture& picture, std::uint8_t kind) {
  const near_ptr info = picture.palette_info;
  if (info == 0 || lib::near_byte(info) != kind) return 0;
  const auto& block = lib::near_ref<lib::BlockHeader>(static_cast<near_ptr>(info - 4));
  if (block.size < 1u + lib::palette_payload_size(kind)) return 0;
  return lib::palette_payload(info);
}

// A Targa pixel is a little-endian word; on a little-endian host it is stored whole.
void put_colour(std::uint8_t* out, std::uint16_t colour) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &colour, 2);
  } else {
    out[0] = static_cast<std::uint8_t>(colour);
    out[1] = static_cast<std::uint8_t>(colour >> 8);
  }
}

// n pixels of the colour table's entries for n indices; on a little-endian host four
// pixels go out in one store.
void put_colours(std::uint8_t* out, const std::uint8_t* indices, std::uint32_t n,
                 const std::uint16_t* colours) {
  std::uint32_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 4 <= n; i += 4) {
      const std::uint64_t four = std::uint64_t{colours[indices[i]]} |
                                 std::uint64_t{colours[indices[i + 1]]} << 16 |
                                 std::uint64_t{colours[indices[i + 2]]} << 32 |
                                 std::uint64_t{colours[indices[i + 3]]} << 48;
      std::memcpy(out + 2 * i, &four, sizeof four);
    }
  }
  for (; i < n; ++i) put_colour(out + 2 * i, colours[indices[i]]);
}

// Gathers pixel rows in the row buffer and writes them when the next one would not
// fit, so that small pictures go out in a few large writes rather than one per row;
// the file's bytes are the same either way. A row wider than the buffer comes in
// pieces of at most max_piece_pixels.
class PixelWriter {
 public:
  PixelWriter(std::uint16_t handle, near_ptr buffer, std::uint32_t capacity)
      : handle_(handle),
        buffer_(buffer),
        capacity_(capacity),
        out_(lib::near_bytes(buffer, capacity * targa_pixel_bytes)) {}

  // Where the next pixels go, with room for `room` of them (a 2-colour piece fills
  // up to 7 past its end); null when writing what was gathered failed.
  std::uint8_t* room(std::uint32_t pixels) {
    if (filled_ + pixels > capacity_ && !flush()) return nullptr;
    return out_ + filled_ * targa_pixel_bytes;
  }
  void add(std::uint32_t pixels) { filled_ += pixels; }

  bool flush() {
    const auto bytes = static_cast<std::uint16_t>(filled_ * targa_pixel_bytes);
    filled_ = 0;
    return bytes == 0 || lib::handle_write(handle_, buffer_, bytes) == std::int32_t{bytes};
  }

 private:
  std::uint16_t handle_;
  near_ptr buffer_;
  std::uint32_t capacity_;
  std::uint8_t* out_;
  std::uint32_t filled_ = 0;
};

void build_mono_expansion() {
  std::uint8_t* table = globals().mono_expansion;
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned j = 0; j < 8; ++j)
      put_colour(table + 16 * b + 2 * j, (b >> (7 - j)) & 1 ? targa_colour_mask : 0);
  globals().mono_expansion_built = 1;
}

// 2 colours, one bit a pixel: each source byte is 8 pixels copied from the table.
bool export_mono(const lib::Picture& picture, PixelWriter& writer) {
  if (globals().mono_expansion_built == 0) build_mono_expansion();
  const std::uint8_t* table = globals().mono_expansion;
  const std::uint32_t width = picture.width;
  const std::uint32_t row_bytes = (width + 7) / 8;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < width; x += max_piece_pixels) {
      const std::uint32_t n = std::min(max_piece_pixels, width - x);
      const std::uint32_t bytes = (n + 7) / 8;
      std::uint8_t* out = writer.room(8 * bytes);
      if (out == nullptr) return false;
      const std::span<std::uint8_t> source =
          lib::far_row(picture.data_seg, y * row_bytes + x / 8, bytes).bytes;
      for (std::uint32_t i = 0; i < bytes; ++i)
        std::memcpy(out + 16 * i, table + 16 * source[i], 16);
      writer.add(n);
    }
  }
  return writer.flush();
}

// 256 colours, one byte a pixel in one plane: each byte through the colour table.
bool export_bytes(const lib::Picture& picture, PixelWriter& writer, const std::uint16_t* colours) {
  const std::uint32_t width = picture.width;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < width; x += max_piece_pixels) {
      const std::uint32_t n = std::min(max_piece_pixels, width - x);
      std::uint8_t* out = writer.room(n);
      if (out == nullptr) return false;
      const std::span<std::uint8_t> source = lib::far_row(picture.data_seg, y * width + x, n).bytes;
      put_colours(out, source.data(), n, colours);
      writer.add(n);
    }
  }
  return writer.flush();
}

// Any other layout through the drawing target, which reads packed and planar pixels
// alike: a piece's colour indices go into their own small buffer first, then through
// the colour table into the pixels.
std::uint16_t export_through_target(near_ptr picture, PixelWriter& writer,
                                    const std::uint16_t* colours) {
  const lib::Picture& p = lib::picture_at(picture);
  const std::uint32_t width = p.width, height = p.height;
  if (width > 0x8000 || height > 0x8000) return export_status::too_large;
  const std::uint32_t piece = std::min(width, max_piece_pixels);
  near_ptr index_buffer = lib::near_alloc(static_cast<std::uint16_t>(piece));
  std::uint8_t* const indices = lib::near_bytes(index_buffer, piece);
  lib::draw_into_picture(picture);
  std::uint16_t status = export_status::ok;
  for (std::uint32_t y = 0; y < height && status == export_status::ok; ++y) {
    for (std::uint32_t x = 0; x < width; x += max_piece_pixels) {
      const std::uint32_t n = std::min(max_piece_pixels, width - x);
      std::uint8_t* out = writer.room(n);
      if (out == nullptr) {
        status = export_status::write_failed;
        break;
      }
      if (!lib::read_pixel_row(static_cast<std::int16_t>(y), static_cast<std::int16_t>(x),
                               {indices, n})) {
        status = export_status::too_large;
        break;
      }
      put_colours(out, indices, n, colours);
      writer.add(n);
    }
  }
  lib::draw_end();
  lib::near_release(index_buffer);
  if (status == export_status::ok && !writer.flush()) status = export_status::write_failed;
  return status;
}

void cga_colours(const lib::Picture& picture, std::uint16_t* colours) {
  std::uint16_t number = default_cga_palette;
  std::uint8_t background = 0;
  if (const near_ptr payload = whole_palette(picture, lib::palette_kind::cga)) {
    number = lib::near_byte(payload);
    background = lib::near_byte(static_cast<near_ptr>(payload + 1)) & cga_background_bits;
    // A number past the table says nothing we can show: the colours of no palette.
    if (number >= cga_palette_count) number = default_cga_palette;
  }
  const ZorvelInit& t = tables();
  colours[0] = t.standard_colours[background];
  for (unsigned i = 0; i < 3; ++i)
    colours[1 + i] = t.standard_colours[t.cga_palette_rows[number][i]];
}

void sixteen_colours(const lib::Picture& picture, std::uint16_t* colours) {
  const ZorvelInit& t = tables();
  if (const near_ptr ega = whole_palette(picture, lib::palette_kind::ega)) {
    const std::uint8_t* numbers = lib::near_bytes(ega, 16);
    for (unsigned i = 0; i < 16; ++i) colours[i] = t.ega_colours[numbers[i] & ega_colour_bits];
  } else if (const near_ptr rgb = whole_palette(picture, lib::palette_kind::rgb16)) {
    const std::uint8_t* c = lib::near_bytes(rgb, 48);
    for (unsigned i = 0; i < 16; ++i) colours[i] = colour_of(c[3 * i], c[3 * i + 1], c[3 * i + 2]);
  } else {
    for (unsigned i = 0; i < 16; ++i) colours[i] = t.standard_colours[i];
  }
}

void colours_256(const lib::Picture& picture, std::uint16_t* colours) {
  near_ptr work = 0;
  near_ptr rgb = whole_palette(picture, lib::palette_kind::rgb256);
  if (rgb == 0) {
    work = lib::near_alloc(palette_256_bytes);
    lib::default_palette_256(work);
    rgb = work;
  }
  const std::uint8_t* c = lib::near_bytes(rgb, palette_256_bytes);
  for (unsigned i = 0; i < 256; ++i) colours[i] = colour_of(c[3 * i], c[3 * i + 1], c[3 * i + 2]);
  lib::near_release(work);
}

}  // namespace

void prepare_targa_header() { targa_header() = targa_header_for(0, 0); }

std::uint16_t export_picture(std::uint16_t handle, near_ptr picture) {
  lib::Picture& p = lib::picture_at(picture);
  targa_header().width = p.width;
  targa_header().height = p.height;
  if (lib::handle_write(handle, lib::near_address(&targa_header()), targa_header_size) !=
      targa_header_size) {
    return export_status::write_failed;
  }
  const unsigned value_bits = unsigned{p.bits} * (p.extra_planes + 1u);
  if (value_bits != 1 && value_bits != 2 && value_bits != 4 && value_bits != 8) {
    return export_status::ok;  // a colour count without a way: the header alone
  }
  if (p.width == 0 || p.height == 0) return export_status::ok;

  // The buffer holds as many whole rows as fit in max_piece_pixels (at least one
  // row or piece), and 7 pixels more for a 2-colour row's last byte.
  const std::uint32_t width = p.width;
  const std::uint32_t row = std::min(width, max_piece_pixels);
  const std::uint32_t rows =
      width <= max_piece_pixels ? std::min<std::uint32_t>(p.height, max_piece_pixels / width) : 1;
  const std::uint32_t capacity = row * rows + (value_bits == 1 ? 7 : 0);
  near_ptr buffer = lib::near_alloc(static_cast<std::uint16_t>(capacity * targa_pixel_bytes));
  PixelWriter writer(handle, buffer, capacity);
  std::uint16_t colours[256];
  std::uint16_t status = export_status::ok;
  switch (value_bits) {
    case 1:
      status = export_mono(p, writer) ? export_status::ok : export_status::write_failed;
      break;
    case 2:
      lib::select_mode('A');
      cga_colours(p, colours);
      status = export_through_target(picture, writer, colours);
      break;
    case 4:
      lib::select_mode('J');
      sixteen_colours(p, colours);
      status = export_through_target(picture, writer, colours);
      break;
    default:
      colours_256(p, colours);
      // The readers give 256 colours as one byte a pixel in one plane; a block
      // picture may spread the 8 bits over planes, and those are read as planes.
      if (p.bits == 8) {
        status = export_bytes(p, writer, colours) ? export_status::ok : export_status::write_failed;
      } else {
        status = export_through_target(picture, writer, colours);
      }
      break;
  }
  lib::near_release(buffer);
  return status;
}

}  // namespace zorvel
