#include "readers/block_reader.h"

#include <algorithm>
#include <cstring>

#include "formats/block_layout.h"
#include "formats/vendal_layout.h"
#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "readers/load_guard.h"
#include "readers/quirk.h"
#include "readers/reader_io.h"
#include "readers/run_items.h"

namespace readers {

using namespace formats;

// Quirk: the planes are full; what follows changes nothing, so the picture is kept.
//
// unpack_runs stops when the last plane is full and does not look at the rest of the
// stream.
[[maybe_unused]] constexpr Quirk runs_past_the_planes{};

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

// What a block picture's header gives once its rules hold.
struct BlockShape {
  bool packed = false;  // form B
  std::uint8_t bits = 0, extra_planes = 0;
  std::uint32_t plane_size = 0;
  std::int32_t packed_length = 0;  // form B: the bytes of the stream, its marker included
};

// The header's rules, in their order: ok and the shape when they hold. A 0 width or
// height makes a picture without pixels only in a header that keeps every other rule:
// the block picture is what is left when no signature matched, so a 0 alone says
// nothing of what the file is.
LoadStatus check_header(const BlockPictureHeader& header, bool header_alone, BlockShape& shape) {
  if (header.total_length == 0) return LoadStatus::bad_file;
  shape.packed = header.plane_info == block_pack_mark;
  const std::uint8_t plane_info = shape.packed ? header.packed_plane_info : header.plane_info;
  shape.bits = plane_info_bits(plane_info);
  shape.extra_planes = plane_info_extra_planes(plane_info);
  const unsigned pixel_bits = (shape.extra_planes + 1u) * shape.bits;
  if (pixel_bits == 0 || pixel_bits > block_max_pixel_bits) return LoadStatus::bad_file;

  // Sizes in 32 bits: a plane size that wrapped in 16 bits would let a short file pass
  // for a large picture and leave most of it unread.
  const std::int32_t data_length = std::int32_t{header.total_length} - block_plain_header_size;
  shape.plane_size = plane_bytes(header.width, header.height, shape.bits);
  if (!shape.packed && std::uint64_t{shape.extra_planes + 1u} * shape.plane_size !=
                           static_cast<std::uint64_t>(data_length)) {
    return LoadStatus::bad_file;
  }
  // Form B: the packed bytes follow the 12-byte header; a stream without even its
  // marker byte fills nothing.
  shape.packed_length = data_length - 1;
  if (shape.packed && shape.packed_length <= 0) return LoadStatus::bad_file;
  // Form A of the header alone has a total length of 11.
  if (header.width == 0 || header.height == 0) return LoadStatus::no_pixels;
  // The header alone passes the rules above only without pixels.
  if (header_alone) return LoadStatus::bad_file;
  return LoadStatus::ok;
}

// Form A: the planes as they are, from the twelfth byte read, which is the first data
// byte.
bool read_plain(std::uint16_t handle, const lib::Picture& picture, const BlockShape& shape) {
  if (seek_back(handle, 1) != 0) return false;
  for (std::uint32_t k = 0; k <= shape.extra_planes; ++k) {
    if (read_far_bytes(handle, plane_segment(picture, k), 0, shape.plane_size) != 0) return false;
  }
  return true;
}

// Form B: the stream read whole into a far block and decoded into the planes. A stream
// that ends before the planes are full leaves part of the picture that no input filled:
// the load fails rather than show what the memory held before.
bool read_packed(std::uint16_t handle, LoadGuard& load, const BlockShape& shape) {
  const auto source_bytes = static_cast<std::uint16_t>(shape.packed_length);
  load.block = lib::far_alloc_bytes(source_bytes);
  if (read_far_bytes(handle, load.block, 0, source_bytes) != 0) return false;
  return unpack_runs(load.block, source_bytes, shape.plane_size,
                     lib::picture_at(load.picture).data_seg, shape.extra_planes);
}

}  // namespace

LoadOutcome load_block(std::uint16_t handle) {
  LoadGuard load;
  BlockPictureHeader header;
  std::int32_t got = 0;
  {
    const lib::StackSpace header_space(sizeof(BlockPictureHeader));
    got = lib::handle_read(handle, header_space.address(), sizeof(BlockPictureHeader));
    if (lib::take_file_error() != 0) return load.fail(LoadStatus::bad_file);
    header = lib::near_ref<BlockPictureHeader>(header_space.address());
  }
  // Every picture file is at least 12 bytes long but one: a block picture of the
  // 11-byte header alone, which can only be one without pixels. It is read on, so
  // that it is told as such; any other short file is no picture.
  const bool header_alone = got == block_plain_header_size && header.plane_info != block_pack_mark;
  if (got != sizeof(BlockPictureHeader) && !header_alone) return load.fail(LoadStatus::bad_file);
  BlockShape shape;
  const LoadStatus checked = check_header(header, header_alone, shape);
  if (checked != LoadStatus::ok) return load.fail(checked);

  load.picture = lib::picture_create(header.width, header.height, shape.bits, shape.extra_planes);
  if (load.picture == 0) return load.fail(LoadStatus::no_picture);
  lib::Picture& picture = lib::picture_at(load.picture);
  if (!planes_hold(picture, shape.plane_size)) return load.fail(LoadStatus::no_picture);
  picture.x_org = header.x_origin;
  picture.y_org = header.y_origin;
  const bool read =
      shape.packed ? read_packed(handle, load, shape) : read_plain(handle, picture, shape);
  return read ? load.loaded() : load.fail(LoadStatus::bad_file);
}

}  // namespace readers
