#include "readers/block_reader.h"

#include <algorithm>
#include <cstring>

#include "formats/block_layout.h"
#include "formats/bsave_layout.h"
#include "formats/pcx_layout.h"
#include "formats/vendal_layout.h"
#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "readers/bsave_reader.h"
#include "readers/reader_data.h"
#include "readers/reader_io.h"
#include "readers/readers.h"
#include "readers/run_items.h"
#include "readers/vendal_reader.h"

namespace readers {

using namespace formats;

bool unpack_runs(segment_t source, std::uint16_t source_bytes, std::uint32_t plane_bytes,
                 segment_t destination, std::uint8_t extra_planes) {
  if (source_bytes == 0) return false;
  const std::uint8_t* in = lib::far_bytes(source, 0, source_bytes);
  const std::uint8_t marker = in[0];
  std::size_t pos = 1;

  const std::uint16_t plane_paras = lib::paras_for_bytes(plane_bytes);
  unsigned planes_left = extra_planes + 1u;
  segment_t plane = destination;
  std::uint8_t* out = lib::far_row(plane, 0, plane_bytes).bytes.data();
  std::uint32_t offset = 0;
  RunItem item{};
  while (next_run_item(in, source_bytes, pos, marker, item)) {
    std::uint32_t count = item.count;
    while (count > 0) {
      const std::uint32_t n = std::min(count, plane_bytes - offset);
      std::memset(out + offset, item.value, n);
      offset += n;
      count -= n;
      if (offset == plane_bytes) {
        // The next plane starts at the next paragraph boundary; the rest of a run that
        // crossed the end goes on there.
        if (--planes_left == 0) return true;
        plane = static_cast<segment_t>(plane + plane_paras);
        out = lib::far_row(plane, 0, plane_bytes).bytes.data();
        offset = 0;
      }
    }
  }
  return false;
}

namespace {

struct BlockLoad {
  near_ptr picture = 0;
  segment_t packed = 0;

  near_ptr fail(std::uint16_t status) {
    lib::far_release(packed);
    lib::picture_free(picture);
    load_status() = status;
    return load_failed;
  }
};

bool is_vendal(const std::uint8_t* h) {
  return h[0] == vendal_magic_low && h[1] == vendal_magic_high && h[11] == vendal_palette_flag;
}
bool is_bsave(const std::uint8_t* h) {
  return (h[0] == bsave_kind_fd || h[0] == bsave_kind_fe) && h[1] == 0 && h[3] == 0 && h[4] == 0;
}
bool is_pcx(const std::uint8_t* h) {
  return h[0] == pcx_manufacturer && h[1] <= pcx_detect_max_version && h[2] == pcx_run_length &&
         h[3] >= 1 && h[3] <= pcx_max_bits;
}

}  // namespace

near_ptr load_block(std::uint16_t handle) {
  load_status() = load_result::ok;
  BlockLoad load;

  BlockPictureHeader header;
  std::uint8_t h[sizeof(BlockPictureHeader)] = {};
  std::int32_t got = 0;
  {
    lib::StackSpace header_space(sizeof(BlockPictureHeader));
    got = lib::handle_read(handle, header_space.address(), sizeof(BlockPictureHeader));
    if (lib::take_file_error() != 0) return load.fail(load_result::bad_file);
    header = lib::near_ref<BlockPictureHeader>(header_space.address());
    std::memcpy(h, lib::near_bytes(header_space.address(), sizeof h), sizeof h);
  }
  // Every picture file is at least 12 bytes long but one: a block picture of the
  // 11-byte header alone, which can only be one without pixels. It is read on, so
  // that it is told as such; any other short file is no picture.
  const bool header_alone = got == block_plain_header_size && header.plane_info != block_pack_mark;
  if (got != sizeof(BlockPictureHeader) && !header_alone) return load.fail(load_result::bad_file);

  // The signatures in their order; each reader starts again at the file's first byte.
  if (!header_alone && (is_vendal(h) || is_bsave(h) || is_pcx(h))) {
    if (seek_back(handle, sizeof(BlockPictureHeader)) != 0) return load.fail(load_result::bad_file);
    if (is_vendal(h)) return load_vendal(handle);
    if (is_bsave(h)) return load_bsave(handle);
    return load_pcx(handle);
  }

  if (header.total_length == 0) return load.fail(load_result::bad_file);
  const bool packed = header.plane_info == block_pack_mark;
  const std::uint8_t plane_info = packed ? header.packed_plane_info : header.plane_info;
  // Form A: the twelfth byte read is the first data byte.
  if (!packed && !header_alone && seek_back(handle, 1) != 0)
    return load.fail(load_result::bad_file);

  const std::uint8_t bits = plane_info_bits(plane_info);
  const std::uint8_t extra_planes = plane_info_extra_planes(plane_info);
  const unsigned pixel_bits = (extra_planes + 1u) * bits;
  if (pixel_bits == 0 || pixel_bits > block_max_pixel_bits) return load.fail(load_result::bad_file);

  // Sizes in 32 bits: a plane size that wrapped in 16 bits would let a short file pass
  // for a large picture and leave most of it unread.
  const std::int32_t data_length = std::int32_t{header.total_length} - block_plain_header_size;
  const std::uint32_t plane_size = plane_bytes(header.width, header.height, bits);
  if (!packed &&
      std::uint64_t{extra_planes + 1u} * plane_size != static_cast<std::uint64_t>(data_length)) {
    return load.fail(load_result::bad_file);
  }
  // Form B: the packed bytes follow the 12-byte header; a stream without even its
  // marker byte fills nothing.
  const std::int32_t packed_length = data_length - 1;
  if (packed && packed_length <= 0) return load.fail(load_result::bad_file);
  // A header that passes every rule above and gives a width or height of 0 is a block
  // picture without pixels (form A then has a total length of 11). Anything else with a
  // 0 there stays a file that is no picture: the block picture is what is left when no
  // signature matched, so a 0 alone says nothing of what the file is.
  if (header.width == 0 || header.height == 0) return load.fail(load_result::no_pixels);
  // The header alone passes the rules above only without pixels (its total length is 11).
  if (header_alone) return load.fail(load_result::bad_file);

  load.picture = lib::picture_create(header.width, header.height, bits, extra_planes);
  if (load.picture == 0) return load.fail(load_result::no_picture);
  lib::Picture& picture = lib::picture_at(load.picture);
  if (!planes_hold(picture, plane_size)) return load.fail(load_result::no_picture);
  picture.x_org = header.x_origin;
  picture.y_org = header.y_origin;

  if (!packed) {
    for (std::uint32_t k = 0; k <= extra_planes; ++k) {
      if (read_far_bytes(handle, plane_segment(picture, k), 0, plane_size) != 0) {
        return load.fail(load_result::bad_file);
      }
    }
    return load.picture;
  }

  const auto source_bytes = static_cast<std::uint16_t>(packed_length);
  load.packed = lib::far_alloc_bytes(source_bytes);
  if (read_far_bytes(handle, load.packed, 0, source_bytes) != 0) {
    return load.fail(load_result::bad_file);
  }
  // A stream that ends before the planes are full leaves part of the picture that no
  // input filled: the load fails rather than show what the memory held before.
  if (!unpack_runs(load.packed, source_bytes, plane_size, picture.data_seg, extra_planes)) {
    return load.fail(load_result::bad_file);
  }
  lib::far_release(load.packed);
  return load.picture;
}

}  // namespace readers
