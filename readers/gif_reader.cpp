#include "readers/gif_reader.h"

#include "formats/gif_layout.h"
#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/near_heap.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "lib/start/stack_space.h"
#include "readers/gif_lzw.h"
#include "readers/load_guard.h"
#include "readers/quirk.h"
#include "readers/reader_data.h"
#include "readers/reader_io.h"

namespace readers {

using namespace formats;
namespace {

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
    if (lib::file_seek(handle, size, lib::SeekOrigin::current) < 0) return 1;
  }
}

// Quirk: the reader looks for the image mark, as the PC's did, and what starts no block
// says nothing.
//
// A byte before an image (the first, or a later one another_image_follows looks for)
// that is neither an extension's '!' nor the image's ',' is passed over on its own
// (find_image_mark).
[[maybe_unused]] constexpr Quirk stray_bytes_skipped{};

// Up to the next image descriptor's ',': extensions are skipped whole (so a ',' inside
// one is never taken for an image), any other byte on its own (stray_bytes_skipped).
// False when the file ends first.
bool find_image_mark(std::uint16_t handle, near_ptr byte) {
  for (;;) {
    if (lib::file_read(handle, byte, 1) != 0) return false;
    const std::uint8_t b = lib::near_byte(byte);
    if (b == gif_image_mark) return true;
    if (b == gif_extension_mark && skip_extension(handle, byte) != 0) return false;
  }
}

// What a decoder result means for the load.
constexpr LoadStatus load_status_for(GifResult result) {
  switch (result) {
    case GifResult::ok:
      return LoadStatus::ok;
    case GifResult::bad_data:
      return LoadStatus::bad_file;
    case GifResult::no_memory:
      return LoadStatus::no_picture;
  }
  return LoadStatus::bad_file;
}

// Quirk: the converter writes one picture per file; the user is told there were more.
//
// Only the first image is read; another_image_follows looks for a further one.
[[maybe_unused]] constexpr Quirk later_images_not_read{};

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
    if (g.data_left != 0 &&
        lib::file_seek(handle, -std::int32_t{g.data_left}, lib::SeekOrigin::current) < 0)
      return false;
  } else {
    if (g.data_left != 0 && lib::file_seek(handle, g.data_left, lib::SeekOrigin::current) < 0)
      return false;
    for (;;) {  // the image's remaining sub-blocks
      if (lib::file_read(handle, byte, 1) != 0) return false;
      const std::uint8_t size = lib::near_byte(byte);
      if (size == 0) break;
      if (lib::file_seek(handle, size, lib::SeekOrigin::current) < 0) return false;
    }
  }
  return find_image_mark(handle, byte);
}

// Quirk: 87a and 89a data are read the same way.
//
// load_gif compares only "GIF", not the three version bytes after it.
[[maybe_unused]] constexpr Quirk version_not_examined{};

// Quirk: the picture is the image itself; the screen around it was the viewer's.
//
// Of the screen descriptor load_gif takes only its colour map; of the image descriptor
// neither the left nor the top.
[[maybe_unused]] constexpr Quirk screen_not_used{};

}  // namespace

near_ptr gif_read_colour_map(std::uint8_t size_field, std::uint16_t handle, near_ptr current) {
  lib::near_release(current);
  const std::uint16_t colours =
      static_cast<std::uint16_t>(2u << (size_field & gif_flags::map_size));
  const auto first = static_cast<std::uint16_t>(256 - colours);
  gif_colour_offset() = static_cast<std::uint8_t>(first);

  near_ptr block = lib::near_alloc(lib::palette_block_size(lib::palette_kind::rgb256));
  lib::set_near_byte(block, lib::palette_kind::rgb256);
  const near_ptr entries = lib::palette_payload(block);
  lib::default_palette_256(entries);
  const auto map = static_cast<near_ptr>(entries + lib::rgb_entry_bytes * first);
  const auto map_bytes = static_cast<std::uint16_t>(lib::rgb_entry_bytes * colours);
  if (lib::file_read(handle, map, map_bytes) != 0) {
    lib::near_release(block);
    return 0;
  }
  // 8-bit components to the palette's 6 bits.
  for (std::uint8_t& c : lib::near_span(map, map_bytes)) c = static_cast<std::uint8_t>(c >> 2);
  return block;
}

LoadOutcome load_gif(std::uint16_t handle) {
  LoadGuard load;
  gif_colour_offset() = 0;
  const lib::StackSpace scratch(scratch_size);
  const near_ptr at = scratch.address();
  if (lib::file_read(handle, at, sizeof(GifHeader)) != 0) return load.fail(LoadStatus::bad_file);
  // Only the signature is checked (version_not_examined).
  if (!is_gif(lib::near_span(at, sizeof(GifHeader)))) return load.fail(LoadStatus::bad_file);
  // Of the screen only its colour map is used (screen_not_used).
  const std::uint8_t screen_flags = lib::near_ref<GifHeader>(at).flags;
  if (screen_flags & gif_flags::colour_map)
    load.palette = gif_read_colour_map(screen_flags & gif_flags::map_size, handle, load.palette);

  if (!find_image_mark(handle, at)) return load.fail(LoadStatus::bad_file);
  if (lib::file_read(handle, at, sizeof(GifImageDescriptor)) != 0) {
    return load.fail(LoadStatus::bad_file);
  }
  const GifImageDescriptor& d = lib::near_ref<GifImageDescriptor>(at);
  const std::uint16_t width = d.width;
  const std::uint16_t height = d.height;
  const std::uint8_t flags = d.flags;
  if (flags & gif_flags::colour_map)
    load.palette = gif_read_colour_map(flags & gif_flags::map_size, handle, load.palette);
  // An image without pixels is no picture, and is refused as one.
  if (width == 0 || height == 0) return load.fail(LoadStatus::no_pixels);

  load.picture = lib::picture_create(width, height, 8, 0);
  if (load.picture == 0) return load.fail(LoadStatus::no_picture);
  // A record sized from a wrapped row count would be smaller than the image.
  if (!planes_hold(lib::picture_at(load.picture), plane_bytes(width, height, 8))) {
    return load.fail(LoadStatus::no_picture);
  }
  load.give_palette_to_picture();

  const GifDecoded decoded =
      gif_decode_image(handle, load.picture, width, height, (flags & gif_flags::interlaced) != 0,
                       gif_colour_offset());
  if (decoded.result != GifResult::ok) return load.fail(load_status_for(decoded.result));
  const bool more_images = another_image_follows(handle, at);
  return load.loaded({.rows_missing = decoded.rows_missing, .more_images = more_images});
}

}  // namespace readers
