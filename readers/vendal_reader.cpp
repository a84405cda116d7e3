#include "readers/vendal_reader.h"

#include <algorithm>

#include "formats/vendal_layout.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "lib/start/strings.h"
#include "readers/load_guard.h"
#include "readers/packed_blocks.h"
#include "readers/reader_io.h"

namespace readers {

using namespace formats;

namespace {

// Reads the planes as they are stored, straight into the Picture.
bool read_unpacked(std::uint16_t handle, const lib::Picture& picture, std::uint32_t plane_size) {
  for (std::uint32_t k = 0; k <= picture.extra_planes; ++k) {
    if (read_far_bytes(handle, plane_segment(picture, k), 0, plane_size) != 0) return false;
  }
  return true;
}

// Reads the packed blocks one at a time into a buffer of exactly the block's size and
// expands each straight into its plane. A block never carries bytes of two planes, so
// one that announces more than its plane still needs is damaged, as is one whose runs
// do not expand to exactly what it announces: the load fails rather than leave bytes
// of the Picture that no input filled.
bool read_packed(std::uint16_t handle, LoadGuard& load, std::uint32_t plane_size,
                 std::uint16_t block_count) {
  const lib::Picture& picture = lib::picture_at(load.picture);
  const lib::StackSpace sizes_space(4);
  std::uint32_t blocks_seen = 0;
  for (std::uint32_t k = 0; k <= picture.extra_planes; ++k) {
    const segment_t plane = plane_segment(picture, k);
    std::uint32_t offset = 0;
    while (offset < plane_size) {
      if (lib::file_read(handle, sizes_space.address(), 4) != 0) return false;
      if (seek_back(handle, 4) != 0) return false;
      const std::uint16_t block_size = lib::near_word(sizes_space.address());
      const std::uint16_t unpacked_size = lib::near_word(sizes_space.address() + 2);
      if (++blocks_seen > block_count) return false;
      if (block_size < packed_block_header_size) return false;
      if (unpacked_size > plane_size - offset) return false;

      load.block = lib::far_alloc_bytes(block_size);
      if (read_far_bytes(handle, load.block, 0, block_size) != 0) return false;
      const BlockExpansion e = unpack_block(load.block, block_size, plane, offset, unpacked_size);
      lib::far_release(load.block);
      if (!e.exact) return false;
      offset += unpacked_size;
    }
  }
  return blocks_seen == block_count;
}

// Quirk: the paint program wrote palettes of every length; a short one keeps what it
// holds rather than losing it all.
//
// The palette as the file gives it, whatever its type and length, its values unchecked
// (the consumer maps them), into a new block of the kind byte and the palette bytes;
// one shorter than its kind's payload is completed with zeros (black), so that no
// consumer reading the whole payload ever meets heap bytes that nothing wrote. False
// when the file ends inside it (the block is then load.palette all the same).
bool palette_as_given(std::uint16_t handle, const VendalHeader& header, LoadGuard& load) {
  const std::uint16_t palette_length = header.palette_length;
  const auto kind = static_cast<std::uint8_t>(header.palette_type);
  const std::uint16_t stored = std::max(palette_length, lib::palette_payload_size(kind));
  // The block takes the kind byte too. Counted in 16 bits, 65,535 palette bytes would
  // ask for a block of 0 bytes and be read over whatever lies behind it; the heap
  // cannot give 65,536 bytes, so the run ends as for any near block that does not fit.
  const std::uint32_t block_size = std::uint32_t{stored} + 1;
  if (block_size > 0xFFFF) lib::near_overflow(block_size);
  load.palette = lib::near_alloc(static_cast<std::uint16_t>(block_size));
  lib::set_near_byte(load.palette, kind);
  lib::fill_bytes(static_cast<near_ptr>(load.palette + 1 + palette_length),
                  static_cast<std::uint16_t>(stored - palette_length), 0);
  return lib::file_read(handle, lib::palette_payload(load.palette), palette_length) == 0;
}

}  // namespace

LoadOutcome load_vendal(std::uint16_t handle) {
  LoadGuard load;
  VendalHeader header;
  {
    const lib::StackSpace header_space(lib::even(sizeof(VendalHeader)));
    if (lib::file_read(handle, header_space.address(), sizeof(VendalHeader)) != 0) {
      return load.fail(LoadStatus::bad_file);
    }
    header = lib::near_ref<VendalHeader>(header_space.address());
  }
  if (header.magic != vendal_magic || header.palette_flag != vendal_palette_flag) {
    return load.fail(LoadStatus::bad_file);
  }
  // Nothing to convert, whatever follows the header.
  if (header.width == 0 || header.height == 0) return load.fail(LoadStatus::no_pixels);
  if (header.palette_length != 0 && !palette_as_given(handle, header, load)) {
    return load.fail(LoadStatus::bad_file);
  }

  std::uint16_t block_count = 0;
  {
    const lib::StackSpace count_space(2);
    if (lib::file_read(handle, count_space.address(), 2) != 0) {
      return load.fail(LoadStatus::bad_file);
    }
    block_count = lib::near_word(count_space.address());
  }

  const std::uint8_t bits = plane_info_bits(header.plane_info);
  const std::uint8_t extra_planes = plane_info_extra_planes(header.plane_info);
  load.picture = lib::picture_create(header.width, header.height, bits, extra_planes);
  if (load.picture == 0) return load.fail(LoadStatus::no_picture);
  lib::Picture& picture = lib::picture_at(load.picture);
  const std::uint32_t plane_size = plane_bytes(header.width, header.height, bits);
  if (!planes_hold(picture, plane_size)) return load.fail(LoadStatus::no_picture);
  picture.x_org = header.x_offset;
  picture.y_org = header.y_offset;
  load.give_palette_to_picture();

  const bool read = block_count == 0 ? read_unpacked(handle, picture, plane_size)
                                     : read_packed(handle, load, plane_size, block_count);
  return read ? load.loaded() : load.fail(LoadStatus::bad_file);
}

}  // namespace readers
