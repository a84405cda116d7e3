#include "zorvel/targa_export.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "lib/files/handles.h"
#include "lib/graphics/draw_target.h"
#include "lib/graphics/video_modes.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "zorvel/byte_colours.h"
#include "zorvel/four_planes.h"
#include "zorvel/run_on_fields.h"
#include "zorvel/zorvel_data.h"

namespace zorvel {

using namespace formats;

namespace {

using lib::near_ptr;

// The row buffer holds at most this many pixels (and 7 more), two bytes each, so it
// never takes more of the near heap than 16 KB whatever the width; a wider row is
// expanded in pieces of this many pixels.
constexpr std::uint32_t max_piece_pixels = 8192;
static_assert(max_piece_pixels % 8 == 0, "2-colour pieces start on a byte");

// A far pixel buffer: whole paragraphs, and no more than one DOS write carries.
constexpr std::uint32_t far_buffer_bytes = 65520;
static_assert(far_buffer_bytes % 16 == 0 && far_buffer_bytes <= 0xFFFF);

constexpr std::uint16_t default_cga_palette = 2;
constexpr std::uint8_t cga_background_bits = 15;  // what the CGA colour register holds
constexpr std::uint8_t ega_colour_bits = 63;      // the EGA palette register's six bits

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
  if (lib::near_block_size(info) < 1u + lib::palette_payload_size(kind)) return 0;
  return lib::palette_payload(info);
}

// A Targa pixel is a little-endian word, as the host's are: it is stored whole.
void put_colour(std::uint8_t* out, std::uint16_t colour) { std::memcpy(out, &colour, 2); }

// n pixels of a 4- or 16-colour picture, whose indices are below 16, two at a time:
// a pair of indices is one byte, and one lookup in the table of colour pairs stands
// for two in the colour table. Eight indices are loaded at once and their pairs
// packed by one shift.
void put_colour_pairs(std::uint8_t* out, const std::uint8_t* indices, std::uint32_t n,
                      const std::uint16_t* colours, const std::uint32_t* pairs) {
  std::uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, indices + i, 8);
    v &= 0x0F0F'0F0F'0F0F'0F0Full;
    const std::uint64_t w = v | v >> 4;  // byte 2m: index 2m, index 2m + 1 above it
    const std::uint64_t low = pairs[w & 0xFF] | std::uint64_t{pairs[(w >> 16) & 0xFF]} << 32;
    const std::uint64_t high = pairs[(w >> 32) & 0xFF] | std::uint64_t{pairs[(w >> 48) & 0xFF]}
                                                             << 32;
    std::memcpy(out + 2 * i, &low, 8);
    std::memcpy(out + 2 * i + 8, &high, 8);
  }
  for (; i < n; ++i) put_colour(out + 2 * i, colours[indices[i] & 0x0F]);
}

// The table of colour pairs: entry lo + 16 x hi holds colour lo, then colour hi, as
// the two pixels lie in the file.
void build_colour_pairs(const std::uint16_t* colours, std::uint32_t* pairs) {
  for (unsigned b = 0; b < 256; ++b) {
    std::uint8_t two[4];
    put_colour(two, colours[b & 0x0F]);
    put_colour(two + 2, colours[b >> 4]);
    std::memcpy(&pairs[b], two, 4);
  }
}

// Where the pixels gather before they are written: the near row buffer, or a far
// block of up to 64 KB when far memory has one free. Rows are gathered until the next
// one would not fit, so a picture goes out in a few large writes rather than one per
// row; the file's bytes are the same either way. A far block holds the header in
// front of the first rows, so a 320 x 200 picture is two writes. A row wider than the
// buffer comes in pieces of at most max_piece_pixels.
struct PixelBuffer {
  near_ptr near = 0;           // the buffer when far is 0
  lib::segment_t far = 0;      // a far block at offset 0
  std::uint32_t capacity = 0;  // bytes
};

class PixelWriter {
 public:
  PixelWriter(std::uint16_t handle, const PixelBuffer& buffer)
      : handle_(handle),
        buffer_(buffer),
        out_(buffer.far != 0 ? lib::far_row(buffer.far, 0, buffer.capacity).bytes.data()
                             : lib::near_bytes(buffer.near, buffer.capacity)) {}

  // Bytes that go out ahead of the pixels (the header, in a far block).
  void put_bytes(const void* bytes, std::uint32_t n) {
    std::memcpy(out_ + filled_, bytes, n);
    filled_ += n;
  }

  // Where the next pixels go, with room for `pixels` of them (a 2-colour piece fills
  // up to 7 past its end); null when writing what was gathered failed.
  std::uint8_t* room(std::uint32_t pixels) {
    if (filled_ + pixels * targa_pixel_bytes > buffer_.capacity && !flush()) return nullptr;
    return out_ + filled_;
  }
  void add(std::uint32_t pixels) { filled_ += pixels * targa_pixel_bytes; }

  bool flush() {
    const auto bytes = static_cast<std::uint16_t>(filled_);
    filled_ = 0;
    if (bytes == 0) return true;
    const std::int32_t put = buffer_.far != 0
                                 ? lib::handle_write_far(handle_, buffer_.far, 0, bytes)
                                 : lib::handle_write(handle_, buffer_.near, bytes);
    return put == std::int32_t{bytes};
  }

 private:
  std::uint16_t handle_;
  PixelBuffer buffer_;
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

// Direct colour, 8 bits in 3 or 4 planes: planes 0, 1 and 2 give red, green and blue
// (a fourth is not looked at), each component rounded as a palette entry of that
// colour is, so that the picture shows as its 256-colour form does. One table per
// component holds its part of the pixel already in place.
bool export_direct(const lib::Picture& picture, PixelWriter& writer) {
  std::uint16_t red[256], green[256], blue[256];
  for (unsigned c = 0; c < 256; ++c) {
    const std::uint16_t five = direct_component_5_bits(static_cast<std::uint16_t>(c));
    red[c] = targa_colour(five, 0, 0);
    green[c] = targa_colour(0, five, 0);
    blue[c] = five;
  }
  const std::uint32_t width = picture.width;
  lib::segment_t planes[3];
  for (unsigned k = 0; k < 3; ++k)
    planes[k] = static_cast<lib::segment_t>(picture.data_seg + k * picture.plane_paras);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < width; x += max_piece_pixels) {
      const std::uint32_t n = std::min(max_piece_pixels, width - x);
      std::uint8_t* out = writer.room(n);
      if (out == nullptr) return false;
      const std::uint32_t at = y * width + x;
      const std::uint8_t* r = lib::far_row(planes[0], at, n).bytes.data();
      const std::uint8_t* g = lib::far_row(planes[1], at, n).bytes.data();
      const std::uint8_t* b = lib::far_row(planes[2], at, n).bytes.data();
      for (std::uint32_t i = 0; i < n; ++i)
        put_colour(out + 2 * i, static_cast<std::uint16_t>(red[r[i]] | green[g[i]] | blue[b[i]]));
      writer.add(n);
    }
  }
  return writer.flush();
}

// Any other layout through the drawing target, which reads packed and planar pixels
// alike: a piece's colour indices go into their own small buffer first, then through
// the colour table into the pixels (two at a time for 4 and 16 colours, given pairs).
// Four planes of one bit are read from their planes (put_four_planes), and fields of
// 3, 5, 6 or 7 bits as they run on (get_run_on_indices); the target is set up and the
// buffer taken all the same, so that the near heap sees the same.
std::uint16_t export_through_target(near_ptr picture, PixelWriter& writer,
                                    const std::uint16_t* colours, const std::uint32_t* pairs) {
  const lib::Picture& p = lib::picture_at(picture);
  const std::uint32_t width = p.width, height = p.height;
  if (width > 0x8000 || height > 0x8000) return export_status::too_large;
  const std::uint32_t piece = std::min(width, max_piece_pixels);
  near_ptr index_buffer = lib::near_alloc(static_cast<std::uint16_t>(piece));
  std::uint8_t* const indices = lib::near_bytes(index_buffer, piece);
  lib::draw_into_picture(picture);
  const bool four_planes = p.bits == 1 && p.extra_planes == 3 && pairs != nullptr;
  const bool run_on = fields_run_on(p.bits);
  const std::uint32_t plane_row = (width + 7) / 8;
  std::uint16_t status = export_status::ok;
  for (std::uint32_t y = 0; y < height && status == export_status::ok; ++y) {
    for (std::uint32_t x = 0; x < width; x += max_piece_pixels) {
      const std::uint32_t n = std::min(max_piece_pixels, width - x);
      std::uint8_t* out = writer.room(n);
      if (out == nullptr) {
        status = export_status::write_failed;
        break;
      }
      if (four_planes) {
        const std::uint8_t* planes[4];
        for (std::uint32_t k = 0; k < 4; ++k) {
          const auto plane = static_cast<lib::segment_t>(p.data_seg + k * p.plane_paras);
          planes[k] = lib::far_row(plane, y * plane_row + x / 8, (n + 7) / 8).bytes.data();
        }
        put_four_planes(out, planes, n, colours, pairs);
        writer.add(n);
        continue;
      }
      if (run_on) {
        get_run_on_indices(p, y, x, n, indices);
      } else if (!lib::read_pixel_row(static_cast<std::int16_t>(y), static_cast<std::int16_t>(x),
                                      {indices, n})) {
        status = export_status::too_large;
        break;
      }
      if (pairs != nullptr) {
        put_colour_pairs(out, indices, n, colours, pairs);
      } else {
        put_colours(out, indices, n, colours);
      }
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
    const std::uint8_t* numbers = lib::near_bytes(ega, lib::ega_payload_bytes);
    for (unsigned i = 0; i < 16; ++i) colours[i] = t.ega_colours[numbers[i] & ega_colour_bits];
  } else if (const near_ptr rgb = whole_palette(picture, lib::palette_kind::rgb16)) {
    const std::uint8_t* c = lib::near_bytes(rgb, lib::rgb16_payload_bytes);
    for (unsigned i = 0; i < 16; ++i) colours[i] = colour_of(c[3 * i], c[3 * i + 1], c[3 * i + 2]);
  } else {
    for (unsigned i = 0; i < 16; ++i) colours[i] = t.standard_colours[i];
  }
}

void colours_256(const lib::Picture& picture, std::uint16_t* colours) {
  near_ptr work = 0;
  near_ptr rgb = whole_palette(picture, lib::palette_kind::rgb256);
  if (rgb == 0) {
    work = lib::near_alloc(lib::rgb256_payload_bytes);
    lib::default_palette_256(work);
    rgb = work;
  }
  const std::uint8_t* c = lib::near_bytes(rgb, lib::rgb256_payload_bytes);
  for (unsigned i = 0; i < 256; ++i) colours[i] = colour_of(c[3 * i], c[3 * i + 1], c[3 * i + 2]);
  lib::near_release(work);
}

std::uint16_t written(bool ok) { return ok ? export_status::ok : export_status::write_failed; }

// The far block, when there is one, takes the header and as many pixels as one DOS
// write can carry (7 more for a 2-colour row's last byte), at most the whole file.
// The output is binary (opened "wb"), so its bytes go out as they are either way; a
// text handle gets no far block, and the near buffer serves.
PixelBuffer far_pixel_buffer(std::uint16_t handle, const lib::Picture& p, std::uint32_t slack) {
  PixelBuffer far_buffer;
  if (handle >= lib::tracked_handles || lib::handle_mode()[handle] != lib::handle_kind::binary)
    return far_buffer;
  constexpr std::uint32_t far_pixels = (far_buffer_bytes - targa_header_size) / 2 - 7;
  const auto far_want = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(far_pixels, std::uint64_t{p.width} * p.height) + slack);
  far_buffer.far = lib::far_try_alloc_bytes(
      static_cast<std::uint16_t>(targa_header_size + far_want * targa_pixel_bytes));
  far_buffer.capacity = targa_header_size + far_want * targa_pixel_bytes;
  return far_buffer;
}

// The near buffer holds as many whole rows as fit in max_piece_pixels (at least one
// row or piece), and 7 pixels more for a 2-colour row's last byte. It is taken even
// when the far block serves, so that a near heap too small for it ends every run at
// the same point.
PixelBuffer near_pixel_buffer(const lib::Picture& p, std::uint32_t slack) {
  const std::uint32_t width = p.width;
  const std::uint32_t row = std::min(width, max_piece_pixels);
  const std::uint32_t rows =
      width <= max_piece_pixels ? std::min<std::uint32_t>(p.height, max_piece_pixels / width) : 1;
  const std::uint32_t capacity = (row * rows + slack) * targa_pixel_bytes;
  return {lib::near_alloc(static_cast<std::uint16_t>(capacity)), 0, capacity};
}

// The pixels, each number of colour bits its own way.
std::uint16_t export_pixels(near_ptr picture, PixelWriter& writer, unsigned value_bits) {
  const lib::Picture& p = lib::picture_at(picture);
  std::uint16_t colours[256] = {};
  std::uint32_t pairs[256];
  switch (value_bits) {
    case 1:
      return written(export_mono(p, writer));
    case 2:
      lib::select_mode(lib::mode_letter::cga_4_colour);
      cga_colours(p, colours);
      build_colour_pairs(colours, pairs);
      return export_through_target(picture, writer, colours, pairs);
    case 3:  // 8 colours take the 16-colour rules, their values the first 8
    case 4:
      lib::select_mode(lib::mode_letter::ega_320_16_colour);
      sixteen_colours(p, colours);
      build_colour_pairs(colours, pairs);
      return export_through_target(picture, writer, colours, pairs);
    case 5:  // 32 to 128 colours take the 256-colour rules
    case 6:
    case 7:
    case 8:
      colours_256(p, colours);
      // The readers give 256 colours as one byte a pixel in one plane; a block
      // picture may spread the 8 bits over planes, and those are read as planes, as
      // are fewer bits in any layout (fields of 5 to 7 bits as they run on).
      if (p.bits == 8) return written(export_bytes(p, writer, colours));
      return export_through_target(picture, writer, colours, nullptr);
    default:  // 8 bits in 3 or 4 planes
      return written(export_direct(p, writer));
  }
}

}  // namespace

void prepare_targa_header() { targa_header() = targa_header_for(0, 0); }

std::uint16_t export_picture(std::uint16_t handle, near_ptr picture) {
  const lib::Picture& p = lib::picture_at(picture);
  targa_header().width = p.width;
  targa_header().height = p.height;
  const unsigned value_bits = unsigned{p.bits} * (p.extra_planes + 1u);
  // Checked before anything is written, so that a direct caller is as safe as the
  // driver, which refuses such a picture before it creates the output.
  if (!has_colouring(p.bits, p.extra_planes)) return export_status::no_colouring;
  const near_ptr header = lib::near_address(&targa_header());
  if (p.width == 0 || p.height == 0) {  // no pixels: the header alone
    return written(lib::handle_write(handle, header, targa_header_size) == targa_header_size);
  }

  const std::uint32_t slack = value_bits == 1 ? 7 : 0;
  PixelBuffer far_buffer = far_pixel_buffer(handle, p, slack);
  if (far_buffer.far == 0 &&
      lib::handle_write(handle, header, targa_header_size) != targa_header_size) {
    return export_status::write_failed;
  }
  PixelBuffer near_buffer = near_pixel_buffer(p, slack);
  PixelWriter writer(handle, far_buffer.far != 0 ? far_buffer : near_buffer);
  if (far_buffer.far != 0) writer.put_bytes(&targa_header(), targa_header_size);

  const std::uint16_t status = export_pixels(picture, writer, value_bits);
  lib::near_release(near_buffer.near);
  lib::far_release(far_buffer.far);
  return status;
}

}  // namespace zorvel
