#include "readers/gif_reader.h"

#include "formats/gif_layout.h"
#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/near_heap.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "lib/start/stack_space.h"
#include "readers/gif_lzw.h"
#include "readers/reader_data.h"
#include "readers/reader_io.h"

namespace readers {

using namespace formats;
namespace {

constexpr std::uint16_t palette_block_size = 1 + 768;

// The header, an image descriptor or a single scanned byte, on the stack.
constexpr std::uint16_t scratch_size = sizeof(GifHeader);
static_assert(sizeof(GifImageDescriptor) <= scratch_size);

// Skips an extension after its '!': the label byte, then sub-blocks up to the
// zero-length one, each passed over by moving the file position. 1 when the file
// ends inside it.
int skip_extension(std::uint16_t handle, near_ptr byte) {
  if (lib::file_read(handle, byte, 1) != 0) return 1;  // the label
  for (;;) {
    if (lib::file_read(handle, byte, 1) != 0) return 1;
    const std::uint8_t size = lib::near_byte(byte);
    if (size == 0) return 0;
    if (lib::file_seek(handle, size, 1) < 0) return 1;
  }
}

// Up to the next image descriptor's ',': extensions are skipped whole (so a ',' inside
// one is never taken for an image), any other byte on its own (stray_bytes_skipped).
// false when the file ends first.
bool find_image_mark(std::uint16_t handle, near_ptr byte) {
  for (;;) {
    if (lib::file_read(handle, byte, 1) != 0) return false;
    const std::uint8_t b = lib::near_byte(byte);
    if (b == gif_image_mark) return true;
    if (b == gif_extension_mark && skip_extension(handle, byte) != 0) return false;
  }
}

// After the first image: whether a further image follows it. The file is first brought
// to the end of the image data (the decoder may have read past them, or stopped at an
// end code inside them), then the next image is looked for as the first one was, so
// that the note speaks of every image the reader itself would find there: stray bytes
// are passed over as before the first. What this finds changes nothing of the picture:
// only the first image is converted, and the driver tells the user that there were
// more (later_images_not_read).
bool another_image_follows(std::uint16_t handle, near_ptr byte) {
  const GifState& g = readers_data.bss().gif;
  if (g.data_ended != 0) {
    if (g.data_left != 0 && lib::file_seek(handle, -std::int32_t{g.data_left}, 1) < 0) return false;
  } else {
    if (g.data_left != 0 && lib::file_seek(handle, g.data_left, 1) < 0) return false;
    for (;;) {  // the image's remaining sub-blocks
      if (lib::file_read(handle, byte, 1) != 0) return false;
      const std::uint8_t size = lib::near_byte(byte);
      if (size == 0) break;
      if (lib::file_seek(handle, size, 1) < 0) return false;
    }
  }
  return find_image_mark(handle, byte);
}

}  // namespace

near_ptr gif_read_colour_map(std::uint8_t size_field, std::uint16_t handle, near_ptr current) {
  lib::near_release(current);
  const std::uint16_t colours =
      static_cast<std::uint16_t>(2u << (size_field & gif_flags::map_size));
  const auto first = static_cast<std::uint16_t>(256 - colours);
  gif_colour_offset() = static_cast<std::uint8_t>(first);

  near_ptr block = lib::near_alloc(palette_block_size);
  lib::set_near_byte(block, lib::palette_kind::rgb256);
  const near_ptr entries = lib::palette_payload(block);
  lib::default_palette_256(entries);
  const auto map = static_cast<near_ptr>(entries + 3 * first);
  const auto map_bytes = static_cast<std::uint16_t>(3 * colours);
  if (lib::file_read(handle, map, map_bytes) != 0) {
    lib::near_release(block);
    return 0;
  }
  // 8-bit components to the palette's 6 bits.
  for (std::uint8_t& c : lib::near_span(map, map_bytes)) c = static_cast<std::uint8_t>(c >> 2);
  return block;
}

near_ptr load_gif(std::uint16_t handle) {
  load_status() = load_result::ok;
  gif_colour_offset() = 0;
  readers_data.bss().gif.more_images = 0;
  near_ptr palette = 0;
  near_ptr picture = 0;
  std::uint16_t status = load_result::bad_file;

  const lib::StackSpace scratch(scratch_size);
  const near_ptr at = scratch.address();
  do {
    if (lib::file_read(handle, at, sizeof(GifHeader)) != 0) break;
    const GifHeader& header = lib::near_ref<GifHeader>(at);
    // Only the signature is checked (version_not_examined).
    if (header.signature[0] != 'G' || header.signature[1] != 'I' || header.signature[2] != 'F')
      break;
    // Of the screen only its colour map is used (screen_not_used).
    const std::uint8_t screen_flags = header.flags;
    if (screen_flags & gif_flags::colour_map)
      palette = gif_read_colour_map(screen_flags & gif_flags::map_size, handle, palette);

    if (!find_image_mark(handle, at)) break;

    if (lib::file_read(handle, at, sizeof(GifImageDescriptor)) != 0) break;
    const GifImageDescriptor& d = lib::near_ref<GifImageDescriptor>(at);
    const std::uint16_t width = d.width;
    const std::uint16_t height = d.height;
    const std::uint8_t flags = d.flags;
    if (flags & gif_flags::colour_map)
      palette = gif_read_colour_map(flags & gif_flags::map_size, handle, palette);
    // An image without pixels is no picture, and is refused as one.
    if (width == 0 || height == 0) {
      status = load_result::no_pixels;
      break;
    }

    picture = lib::picture_create(width, height, 8, 0);
    status = load_result::no_picture;
    if (picture == 0) break;
    // A record sized from a wrapped row count would be smaller than the image.
    if (!planes_hold(lib::picture_at(picture), plane_bytes(width, height, 8))) break;
    lib::picture_at(picture).palette_info = palette;
    palette = 0;

    const int result = gif_decode_image(handle, picture, width, height,
                                        (flags & gif_flags::interlaced) != 0, gif_colour_offset());
    if (result != gif_result::ok) {
      status = static_cast<std::uint16_t>(result);
      break;
    }
    readers_data.bss().gif.more_images = another_image_follows(handle, at) ? 1 : 0;
    return picture;
  } while (false);

  lib::near_release(palette);
  lib::picture_free(picture);
  load_status() = status;
  return load_failed;
}

}  // namespace readers
