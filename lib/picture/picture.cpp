#include "lib/picture/picture.h"

#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"

namespace lib {
namespace {

constexpr std::uint32_t max_block_paras = 0xFFFF;

// A picture whose planes need more paragraphs than one far block can count. Its
// 16-bit sizes would wrap and name a block smaller than the picture, so it fails
// as if memory were short, and with the aborting allocators it ends the run with
// far_alloc's message for its true size.
[[noreturn]] void picture_too_large(std::uint64_t paras) {
  // far_alloc has always tried the arena before it reports, which finds the arena on
  // the first far request of a run; a request of the largest 16-bit count does the
  // same here and can never be met below the 1 MB line.
  const segment_t never = far_try_alloc(0xFFFF);
  if (never != 0) far_free(never);
  far_overflow(Text::external_overflow, paras);
}

}  // namespace

near_ptr picture_create(std::uint16_t width, std::uint16_t height, std::uint8_t bits,
                        std::uint8_t extra_planes) {
  const bool strict = strict_alloc() != 0;
  const near_ptr p = strict ? near_alloc(sizeof(Picture)) : near_try_alloc(sizeof(Picture));
  if (p == 0) return 0;

  Picture& picture = picture_at(p);
  picture.data_seg = 0;
  picture.width = width;
  picture.height = height;
  picture.x_org = 0;
  picture.y_org = 0;
  picture.bits = bits;
  picture.extra_planes = extra_planes;
  picture.palette_info = 0;

  // Row bytes without a 16-bit wrap: width x bits passes 16 bits for an 8-bit picture
  // wider than 8,191 pixels, and a wrapped count would name rows (and a block) shorter
  // than the picture's.
  const std::uint32_t row_bytes = (std::uint32_t{width} * bits + 7) / 8;
  const std::uint64_t plane_bytes = std::uint64_t{row_bytes} * height;

  // Both paragraph counts are 16-bit in the record and the allocator; check the true
  // ones.
  const std::uint64_t true_plane_paras = (plane_bytes + 15) / 16;
  const std::uint64_t true_total = true_plane_paras * (extra_planes + 1u);
  picture.plane_paras = static_cast<std::uint16_t>(true_plane_paras);
  if (true_total > max_block_paras) {
    if (strict) picture_too_large(true_total);
    near_free(p);
    return 0;
  }

  const auto total = static_cast<std::uint16_t>(true_total);
  const segment_t block = strict ? far_alloc(total) : far_try_alloc(total);
  if (block == 0) {
    near_free(p);
    return 0;
  }
  picture_at(p).data_seg = block;
  return p;
}

namespace {

void free_picture(near_ptr p) {
  if (p == 0) return;
  const segment_t planes = picture_at(p).data_seg;
  const near_ptr palette = picture_at(p).palette_info;
  if (planes != 0) far_free(planes);
  if (palette != 0) near_free(palette);
  near_free(p);
}

}  // namespace

void picture_free(near_ptr& variable) {
  const near_ptr p = variable;
  variable = 0;
  free_picture(p);
}

void picture_free(Le16& variable) {
  const near_ptr p = variable;
  variable = 0;
  free_picture(p);
}

std::uint8_t far_peek_byte(segment_t seg, std::uint16_t off) { return pc().mem.read8(seg, off); }

}  // namespace lib
