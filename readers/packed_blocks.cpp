/*
 * Expands one run-length block in a single pass: next_run_item steps through the packed bytes, and
 * each item becomes a fill clamped to what the destination may still take.
 */
#include "readers/packed_blocks.h"

#include <algorithm>
#include <cstring>

#include "formats/vendal_layout.h"
#include "lib/memory/spans.h"
#include "readers/run_items.h"

namespace readers {

using namespace formats;

BlockExpansion unpack_block(segment_t source, std::uint16_t source_bytes, segment_t destination,
                            std::uint32_t offset, std::uint32_t room) {
  BlockExpansion result{0, 0, false};
  if (source_bytes < packed_block_header_size) return result;
  const PackedBlockHeader header = lib::far_ref<PackedBlockHeader>(source, 0);
  result.unpacked_size = header.unpacked_size;
  // The announced size is already in the result here, so a block refused for its own size still
  // reports it, with stored 0.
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
    // With limit 10 and stored 8, a run of 5 writes 2 bytes and sets spilled; later items then
    // write nothing.
    const std::uint32_t n = std::min<std::uint32_t>(item.count, limit - stored);
    if (n < item.count) spilled = true;
    std::memset(out + stored, item.value, n);
    stored += n;
  }
  result.stored = stored;
  // Clamping can make stored equal unpacked_size although the runs gave more, hence the separate
  // spilled test.
  result.exact =
      pos == end && !spilled && stored == header.unpacked_size && header.unpacked_size <= room;
  return result;
}

}  // namespace readers
