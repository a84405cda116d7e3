/*
 * Checks the memory and the records that a picture load leaves behind, and aborts through fail()
 * at the first mismatch. Free memory is measured before a load and compared afterwards for
 * equality, so a gain fails as well as a loss. A load's outcome is checked from the outside in:
 * status first, then the picture's fields, then the blocks they point to. The closing check_now()
 * needs a run in progress.
 */
#include "fuzz/support/picture_checks.h"

#include <string>

#include "fuzz/support/fuzz_pc.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/picture/picture.h"
#include "platform/dos_records.h"
#include "readers/reader_data.h"

namespace fuzz_pc {

FreeMemory free_memory() {
  lib::far_free(lib::far_alloc(1));
  return {lib::near_bytes_free(), lib::far_largest_free()};
}

void expect_free_memory(const char* where, const FreeMemory& before, bool near_too) {
  const FreeMemory now{lib::near_bytes_free(), lib::far_largest_free()};
  if ((near_too && now.near_bytes != before.near_bytes) || now.far_paras != before.far_paras)
    fail(where, "memory not given back: near " + std::to_string(before.near_bytes) + " -> " +
                    std::to_string(now.near_bytes) + " bytes free, far " +
                    std::to_string(before.far_paras) + " -> " + std::to_string(now.far_paras) +
                    " paragraphs");
}

void check_loaded(const readers::LoadOutcome& loaded) {
  using readers::LoadStatus;
  const std::uint16_t status = readers::load_status();
  if (status != static_cast<std::uint16_t>(loaded.status))
    fail("after a load", "load_status " + std::to_string(status) + ", the outcome's " +
                             std::to_string(static_cast<unsigned>(loaded.status)));
  if (!loaded.loaded()) {
    // Only these four statuses may come with no picture; ok or any other value here is a failure.
    if (loaded.status != LoadStatus::bad_file && loaded.status != LoadStatus::no_picture &&
        loaded.status != LoadStatus::no_data_buffer && loaded.status != LoadStatus::no_pixels)
      fail("after a failed load", "load_status " + std::to_string(status));
    if (loaded.rows_missing != 0 || loaded.more_images || loaded.header_colours_unused)
      fail("after a failed load", "a fact of a picture reported");
    check_now("after a failed load");
    return;
  }
  if (loaded.status != LoadStatus::ok)
    fail("after a load", "a picture with load_status " + std::to_string(status));
  const lib::Picture& picture = lib::picture_at(loaded.picture);
  if (loaded.rows_missing > picture.height)
    fail("after a load", std::to_string(loaded.rows_missing) + " rows missing of " +
                             std::to_string(picture.height));
  const lib::segment_t block = picture.data_seg;
  const unsigned planes = picture.extra_planes + 1u;
  const unsigned bits = picture.bits;
  // Each row is rounded up to whole bytes: 321 pixels of 1 bit take 41 bytes, so 200 rows need
  // 8200, which 513 paragraphs (8208 bytes) hold and 512 (8192) do not. The 64-bit product cannot
  // wrap and hide an oversized plane.
  const std::uint64_t plane_bytes =
      (std::uint64_t{picture.width} * bits + 7) / 8 * std::uint64_t{picture.height};
  if (plane_bytes > std::uint64_t{picture.plane_paras} * 16)
    fail("after a load", "plane of " + std::to_string(plane_bytes) + " bytes in " +
                             std::to_string(picture.plane_paras) + " paragraphs");
  // The control block lies one paragraph below the block, and its size counts paragraphs, as
  // plane_paras does.
  const auto& mcb =
      lib::far_ref<platform::MemoryControlBlock>(static_cast<lib::segment_t>(block - 1), 0);
  if (std::uint64_t{planes} * picture.plane_paras > mcb.size)
    fail("after a load", std::to_string(planes) + " planes of " +
                             std::to_string(picture.plane_paras) + " paragraphs in a block of " +
                             std::to_string(mcb.size));
  if (const lib::near_ptr info = picture.palette_info; info != 0) {
    // An allocated near block has a 4-byte header whose link holds the header's own address.
    const auto& header = lib::near_ref<lib::BlockHeader>(static_cast<lib::near_ptr>(info - 4));
    if (header.link != info - 4) fail("after a load", "palette_info is not an allocated block");
  }
  const lib::segment_t held[] = {block};
  check_now("after the load", held);
}

}  // namespace fuzz_pc
