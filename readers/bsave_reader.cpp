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
#include "readers/load_guard.h"
#include "readers/packed_blocks.h"
#include "readers/quirk.h"
#include "readers/reader_io.h"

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

// Expands the packed blocks one after another into the buffer of `room` bytes and
// returns how many bytes they filled, or -1 for a damaged file. The buffer is sized
// from the total word alone, so a block that announces more than the room left is
// refused before it is expanded; a block whose runs do not give exactly what it
// announces would leave bytes no input filled, and is refused too.
std::int32_t read_packed(std::uint16_t handle, LoadGuard& load, std::uint16_t room) {
  std::uint16_t block_count = 0;
  {
    const lib::StackSpace count_space(2);
    if (lib::file_read(handle, count_space.address(), 2) != 0) return -1;
    block_count = lib::near_word(count_space.address());
  }
  if (block_count > bsave_max_blocks) {
    // The two words were the block size and unpacked size of one single block.
    block_count = 1;
    if (seek_back(handle, 4) != 0) return -1;
  }

  const lib::StackSpace size_space(2);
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

// The screen data into a new far buffer, load.buffer: read as they are, or expanded
// from their packed blocks. ok with their size, or the failure.
LoadStatus read_screen_data(std::uint16_t handle, const BsaveHeader& header, LoadGuard& load,
                            std::uint32_t& data_size) {
  const bool packed = header.length == 0;
  std::uint16_t buffer_size = header.length;
  if (packed) {
    const lib::StackSpace total_space(2);
    if (lib::file_read(handle, total_space.address(), 2) != 0) return LoadStatus::bad_file;
    buffer_size = lib::near_word(total_space.address());
    // No screen is that small, and a buffer of no bytes has nothing to expand into.
    if (buffer_size == 0) return LoadStatus::bad_file;
  }

  load.buffer = lib::far_try_alloc_bytes(buffer_size);
  if (load.buffer == 0) return LoadStatus::no_data_buffer;
  if (!packed) {
    data_size = buffer_size;
    return read_far_bytes(handle, load.buffer, 0, buffer_size) == 0 ? LoadStatus::ok
                                                                    : LoadStatus::bad_file;
  }
  const std::int32_t filled = read_packed(handle, load, buffer_size);
  if (filled < 0) return LoadStatus::bad_file;
  data_size = static_cast<std::uint32_t>(filled);
  return LoadStatus::ok;
}

// Quirk: the export maps out-of-range values onto the registers' bits, as the display
// did.
//
// The paint program's CGA palette number and background, from a CGA screen that holds
// its signature, as a kind-1 palette block; 0 for any other screen. They are kept as
// the image holds them; the colour expansion decides what an out-of-range value shows.
near_ptr cga_palette_as_saved(const BsaveScreen& screen, segment_t data) {
  if (screen.mode != lib::mode_letter::cga_4_colour) return 0;
  const std::uint8_t* s = lib::far_bytes(data, bsave_signature_offset, 16);
  if (std::memcmp(s, bsave_signature, sizeof bsave_signature) != 0) return 0;
  const near_ptr palette = lib::near_alloc(lib::palette_block_size(lib::palette_kind::cga));
  lib::set_near_byte(palette, lib::palette_kind::cga);
  lib::set_near_byte(palette + 1, s[bsave_palette_offset - bsave_signature_offset]);
  lib::set_near_byte(palette + 2, s[bsave_palette_offset + 1 - bsave_signature_offset]);
  return palette;
}

// The screen's rows, top row first in the data, into the Picture's rows, bottom row
// first.
void copy_rows(const lib::Picture& picture, const BsaveScreen& screen, segment_t data,
               std::uint32_t data_size) {
  const std::uint32_t row_bytes = plane_row_bytes(screen.width, screen.bits);
  const std::uint8_t* from = lib::far_bytes(data, 0, data_size);
  std::uint8_t* rows = lib::far_row(picture.data_seg, 0, row_bytes * screen.height).bytes.data();
  for (std::uint32_t m = 0; m < screen.height; ++m) {
    const std::uint32_t r = screen.height - 1u - m;
    std::memcpy(rows + m * row_bytes, from + bsave_row_offset(screen, r), row_bytes);
  }
}

// Quirk: the data behind either mark are laid out the same way.
//
// load_bsave takes 0xFD and 0xFE alike.
[[maybe_unused]] constexpr Quirk either_kind{};

// Quirk: the screen is known from the amount of data, wherever the file says it was
// saved from.
//
// load_bsave reads the segment and offset of the header and uses neither.
[[maybe_unused]] constexpr Quirk load_address_not_used{};

}  // namespace

LoadOutcome load_bsave(std::uint16_t handle) {
  LoadGuard load;
  BsaveHeader header;
  {
    const lib::StackSpace header_space(lib::even(sizeof(BsaveHeader)));
    if (lib::file_read(handle, header_space.address(), sizeof(BsaveHeader)) != 0) {
      return load.fail(LoadStatus::bad_file);
    }
    header = lib::near_ref<BsaveHeader>(header_space.address());
  }
  // Both kinds are read alike (either_kind); the segment and offset the data were
  // saved from are not used (load_address_not_used).
  if (header.kind != bsave_kind_fd && header.kind != bsave_kind_fe) {
    return load.fail(LoadStatus::bad_file);
  }
  std::uint32_t data_size = 0;
  const LoadStatus read = read_screen_data(handle, header, load, data_size);
  if (read != LoadStatus::ok) return load.fail(read);

  // Any size in a screen's window names it (bsave_screens). Every row a screen type
  // copies lies below its smallest data size (pinned with the screens), so the rows read
  // below come from bytes the file filled.
  const BsaveScreen* screen = bsave_screen(data_size);
  if (screen == nullptr) return load.fail(LoadStatus::bad_file);
  load.palette = cga_palette_as_saved(*screen, load.buffer);

  load.picture = lib::picture_create(screen->width, screen->height, screen->bits, 0);
  if (load.picture == 0) return load.fail(LoadStatus::no_picture);
  load.give_palette_to_picture();

  // Move the screen data down into a lower hole if one holds it, so that the memory it
  // leaves is above the Picture.
  load.buffer = lib::far_realloc(load.buffer, 0);
  copy_rows(lib::picture_at(load.picture), *screen, load.buffer, data_size);
  return load.loaded();
}

}  // namespace readers
