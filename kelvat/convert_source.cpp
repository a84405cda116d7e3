#include "kelvat/convert_source.h"

#include "kelvat/convert.h"
#include "kelvat/kelvat_data.h"
#include "kelvat/targa_input.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"

namespace kelvat {

lib::near_ptr convert_source(lib::near_ptr name, char video_letter, lib::near_ptr palette_block,
                             lib::near_ptr convert_table) {
  const std::uint16_t handle = open_source(name, nullptr);
  read_targa_header(handle, name, false);
  const std::uint16_t width = targa_header().width;
  const std::uint16_t height = targa_header().height;
  const bool planar = video_letter != 'L';
  const std::uint8_t bits = planar ? 1 : 8;
  const lib::near_ptr picture = lib::picture_create(width, height, bits, planar ? 3 : 0);

  // Rows are placed by their true 32-bit size; a plane the picture record could not
  // size without wrapping is a picture too large for far memory, never a short plane.
  const std::uint32_t row_bytes = (std::uint32_t{width} * bits + 7) / 8;
  const std::uint64_t plane_bytes = std::uint64_t{row_bytes} * height;
  if (std::uint64_t{lib::picture_at(picture).plane_paras} * 16 < plane_bytes) {
    lib::far_overflow(lib::Text::external_overflow, ((plane_bytes + 15) / 16) * (planar ? 4 : 1));
  }
  lib::picture_at(picture).palette_info = palette_block;

  // Row 0 of the picture is its bottom row: a source stored top row first fills the
  // picture from its last row down, and one stored right to left is turned round row
  // by row. Counting in the first pass needs neither.
  const std::uint8_t descriptor = targa_header().descriptor;
  const bool top_first = (descriptor & formats::targa_descriptor_top_first) != 0;
  const bool right_to_left = (descriptor & formats::targa_descriptor_right_to_left) != 0;
  const std::uint16_t pixel_bytes = source_pixel_bytes();
  const lib::near_ptr row = row_buffer_alloc(width, pixel_bytes);
  const lib::segment_t planes = lib::picture_at(picture).data_seg;
  const std::uint16_t plane_paras = lib::picture_at(picture).plane_paras;
  for (std::uint32_t y = 0; y < height; ++y) {
    read_source_row(handle, row, width, pixel_bytes, name);
    if (right_to_left) mirror_row(row, width);
    const std::uint32_t picture_row = top_first ? height - 1u - y : y;
    const lib::FarAddress at = lib::far_normalise(planes, picture_row * row_bytes);
    if (planar) {
      map_row_planar(at.seg, at.off, convert_table, row, width, plane_paras);
    } else {
      map_row_8(at.seg, at.off, convert_table, row, width);
    }
  }
  lib::near_free(row);
  lib::file_close(handle);
  return picture;
}

}  // namespace kelvat
