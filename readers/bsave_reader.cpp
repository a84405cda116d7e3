#include "readers/bsave_reader.h"

#include <cstring>

#include "formats/bsave_layout.h"
#include "formats/vendal_layout.h"
#include "lib/files/transfers.h"
#include "lib/graphics/mode_letters.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "readers/reader_data.h"
#include "readers/reader_io.h"
#include "readers/vendal_reader.h"

namespace readers {

using namespace formats;

namespace {

// The screens' geometry is their mode letters' (formats/ cannot reach the mode table, so
// the reader holds its table to it).
constexpr bool screens_match_their_modes() {
  for (const BsaveScreen& screen : bsave_screens) {
    const lib::ModeRow& mode = lib::mode_row(static_cast<std::uint8_t>(screen.mode));
    if (screen.width != mode.width || screen.height != mode.height || screen.bits != mode.bits ||
        mode.extra_planes != 0 || screen.banks != mode.bank_mask + 1u)
      return false;
  }
  return true;
}
static_assert(screens_match_their_modes());

struct BsaveLoad {
  near_ptr picture = 0;
  near_ptr palette = 0;  // until the Picture owns it
  segment_t buffer = 0;  // the screen data
  segment_t block = 0;   // one packed block

  near_ptr fail(std::uint16_t status) {
    lib::far_release(block);
    lib::far_release(buffer);
    lib::near_release(palette);
    lib::picture_free(picture);
    load_status() = status;
    return load_failed;
  }
};

// Expands the packed blocks one after another into the buffer of `room` bytes and
// returns how many bytes they filled, or -1 for a damaged file. The buffer is sized
// from the total word alone, so a block that announces more than the room left is
// refused before it is expanded; a block whose runs do not give exactly what it
// announces would leave bytes no input filled, and is refused too.
std::int32_t read_packed(std::uint16_t handle, BsaveLoad& load, std::uint16_t room) {
  std::uint16_t block_count = 0;
  {
    lib::StackSpace count_space(2);
    if (lib::file_read(handle, count_space.address(), 2) != 0) return -1;
    block_count = lib::near_word(count_space.address());
  }
  if (block_count > bsave_max_blocks) {
    // The two words were the block size and unpacked size of one single block
    // (one_block_without_count).
    block_count = 1;
    if (seek_back(handle, 4) != 0) return -1;
  }

  lib::StackSpace size_space(2);
  std::uint32_t filled = 0;
  for (std::uint16_t b = 0; b < block_count; ++b) {
    if (lib::file_read(handle, size_space.address(), 2) != 0) return -1;
    if (seek_back(handle, 2) != 0) return -1;
    const std::uint16_t block_size = lib::near_word(size_space.address());
    if (block_size < packed_block_header_size) return -1;
    load.block = lib::far_alloc_bytes(block_size);
    if (read_far_bytes(handle, load.block, 0, block_size) != 0) return -1;
    const BlockExpansion e =
        unpack_block(load.block, block_size, load.buffer, filled, room - filled);
    lib::far_release(load.block);
    if (!e.exact) return -1;
    filled += e.unpacked_size;
  }
  return static_cast<std::int32_t>(filled);
}

}  // namespace

near_ptr load_bsave(std::uint16_t handle) {
  load_status() = load_result::ok;
  BsaveLoad load;

  BsaveHeader header;
  {
    lib::StackSpace header_space(lib::even(sizeof(BsaveHeader)));
    if (lib::file_read(handle, header_space.address(), sizeof(BsaveHeader)) != 0) {
      return load.fail(load_result::bad_file);
    }
    header = lib::near_ref<BsaveHeader>(header_space.address());
  }
  // Both kinds are read alike (either_kind); the segment and offset the data were
  // saved from are not used (load_address_not_used).
  if (header.kind != bsave_kind_fd && header.kind != bsave_kind_fe) {
    return load.fail(load_result::bad_file);
  }

  const bool packed = header.length == 0;
  std::uint16_t buffer_size = header.length;
  if (packed) {
    lib::StackSpace total_space(2);
    if (lib::file_read(handle, total_space.address(), 2) != 0) {
      return load.fail(load_result::bad_file);
    }
    buffer_size = lib::near_word(total_space.address());
    // No screen is that small, and a buffer of no bytes has nothing to expand into.
    if (buffer_size == 0) return load.fail(load_result::bad_file);
  }

  load.buffer = lib::far_try_alloc_bytes(buffer_size);
  if (load.buffer == 0) return load.fail(load_result::no_data_buffer);

  std::uint32_t data_size = buffer_size;
  if (!packed) {
    if (read_far_bytes(handle, load.buffer, 0, buffer_size) != 0) {
      return load.fail(load_result::bad_file);
    }
  } else {
    const std::int32_t filled = read_packed(handle, load, buffer_size);
    if (filled < 0) return load.fail(load_result::bad_file);
    data_size = static_cast<std::uint32_t>(filled);
  }

  // Any size in a screen's window names it (screen_size_window). Every row a screen type
  // copies lies below its smallest data size (pinned with the screens), so the rows read
  // below come from bytes the file filled.
  const BsaveScreen* screen = bsave_screen(data_size);
  if (screen == nullptr) return load.fail(load_result::bad_file);

  if (screen->mode == lib::mode_letter::cga_4_colour) {
    const std::uint8_t* s = lib::far_bytes(load.buffer, bsave_signature_offset, 16);
    if (std::memcmp(s, bsave_signature, sizeof bsave_signature) == 0) {
      // The palette number and background are kept as the image holds them; the
      // colour expansion decides what an out-of-range value shows (cga_palette_as_saved).
      load.palette = lib::near_alloc(3);
      lib::set_near_byte(load.palette, lib::palette_kind::cga);
      lib::set_near_byte(load.palette + 1, s[bsave_palette_offset - bsave_signature_offset]);
      lib::set_near_byte(load.palette + 2, s[bsave_palette_offset + 1 - bsave_signature_offset]);
    }
  }

  load.picture = lib::picture_create(screen->width, screen->height, screen->bits, 0);
  if (load.picture == 0) return load.fail(load_result::no_picture);
  lib::Picture& picture = lib::picture_at(load.picture);
  picture.palette_info = load.palette;
  load.palette = 0;

  // Move the screen data down into a lower hole if one holds it, so that the memory it
  // leaves is above the Picture.
  load.buffer = lib::far_realloc(load.buffer, 0);

  const std::uint32_t row_bytes = plane_row_bytes(screen->width, screen->bits);
  const std::uint8_t* data = lib::far_bytes(load.buffer, 0, data_size);
  std::uint8_t* rows = lib::far_row(picture.data_seg, 0, row_bytes * screen->height).bytes.data();
  for (std::uint32_t m = 0; m < screen->height; ++m) {
    const std::uint32_t r = screen->height - 1u - m;
    std::memcpy(rows + m * row_bytes, data + bsave_row_offset(*screen, r), row_bytes);
  }

  lib::far_release(load.buffer);
  return load.picture;
}

}  // namespace readers
