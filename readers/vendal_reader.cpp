#include "readers/vendal_reader.h"

#include <algorithm>
#include <cstring>

#include "formats/vendal_layout.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "lib/start/strings.h"
#include "readers/reader_data.h"
#include "readers/reader_io.h"
#include "readers/run_items.h"

namespace readers {

using namespace formats;

BlockExpansion unpack_block(segment_t source, std::uint16_t source_bytes, segment_t destination,
                            std::uint32_t offset, std::uint32_t room) {
  BlockExpansion result{0, 0, false};
  if (source_bytes < packed_block_header_size) return result;
  const PackedBlockHeader header = lib::far_ref<PackedBlockHeader>(source, 0);
  result.unpacked_size = header.unpacked_size;
  if (header.block_size < packed_block_header_size) return result;

  const std::size_t end = std::min<std::size_t>(header.block_size, source_bytes);
  const std::uint8_t* in = lib::far_bytes(source, 0, end);
  const std::uint32_t limit = std::min<std::uint32_t>(header.unpacked_size, room);
  std::uint8_t* out = lib::far_row(destination, offset, limit).bytes.data();

  std::size_t pos = packed_block_header_size;
  std::uint32_t stored = 0;
  bool spilled = false;  // the runs wanted more bytes than the limit
  RunItem item{};
  while (next_run_item(in, end, pos, header.run_marker, item)) {
    const std::uint32_t n = std::min<std::uint32_t>(item.count, limit - stored);
    if (n < item.count) spilled = true;
    std::memset(out + stored, item.value, n);
    stored += n;
  }
  result.stored = stored;
  result.exact =
      pos == end && !spilled && stored == header.unpacked_size && header.unpacked_size <= room;
  return result;
}

namespace {

// Everything one load holds until it ends; released in one place on every way out.
struct VendalLoad {
  near_ptr picture = 0;
  near_ptr palette = 0;  // until the Picture owns it
  segment_t block = 0;   // the packed block being expanded

  near_ptr fail(std::uint16_t status) {
    lib::far_release(block);
    lib::near_release(palette);
    lib::picture_free(picture);
    load_status() = status;
    return load_failed;
  }
};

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
bool read_packed(std::uint16_t handle, VendalLoad& load, std::uint32_t plane_size,
                 std::uint16_t block_count) {
  const lib::Picture& picture = lib::picture_at(load.picture);
  lib::StackSpace sizes_space(4);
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

}  // namespace

near_ptr load_vendal(std::uint16_t handle) {
  load_status() = load_result::ok;
  VendalLoad load;

  VendalHeader header;
  {
    lib::StackSpace header_space(lib::even(sizeof(VendalHeader)));
    if (lib::file_read(handle, header_space.address(), sizeof(VendalHeader)) != 0) {
      return load.fail(load_result::bad_file);
    }
    header = lib::near_ref<VendalHeader>(header_space.address());
  }
  if (header.magic != vendal_magic || header.palette_flag != vendal_palette_flag) {
    return load.fail(load_result::bad_file);
  }
  // Nothing to convert, whatever follows the header.
  if (header.width == 0 || header.height == 0) return load.fail(load_result::no_pixels);

  // The palette is kept as the file gives it, whatever its type and length; its values
  // are not checked either (the consumer maps them) (palette_as_given).
  const std::uint16_t palette_length = header.palette_length;
  if (palette_length != 0) {
    // A palette shorter than its kind's payload is kept as read and completed with
    // zeros (black), so that no consumer reading the whole payload ever meets heap
    // bytes that nothing wrote.
    const std::uint8_t kind = static_cast<std::uint8_t>(header.palette_type);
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
    if (lib::file_read(handle, lib::palette_payload(load.palette), palette_length) != 0) {
      return load.fail(load_result::bad_file);
    }
  }

  std::uint16_t block_count = 0;
  {
    lib::StackSpace count_space(2);
    if (lib::file_read(handle, count_space.address(), 2) != 0) {
      return load.fail(load_result::bad_file);
    }
    block_count = lib::near_word(count_space.address());
  }

  const std::uint8_t bits = plane_info_bits(header.plane_info);
  const std::uint8_t extra_planes = plane_info_extra_planes(header.plane_info);
  load.picture = lib::picture_create(header.width, header.height, bits, extra_planes);
  if (load.picture == 0) return load.fail(load_result::no_picture);
  lib::Picture& picture = lib::picture_at(load.picture);
  const std::uint32_t plane_size = plane_bytes(header.width, header.height, bits);
  if (!planes_hold(picture, plane_size)) return load.fail(load_result::no_picture);
  picture.x_org = header.x_offset;
  picture.y_org = header.y_offset;
  picture.palette_info = load.palette;
  load.palette = 0;

  const bool read = block_count == 0 ? read_unpacked(handle, picture, plane_size)
                                     : read_packed(handle, load, plane_size, block_count);
  if (!read) return load.fail(load_result::bad_file);
  return load.picture;
}

}  // namespace readers
