/*
 * Reads into far memory and steps back in a file through the lib calls, reducing their results to
 * 0 or 1.
 */
#include "readers/reader_io.h"

#include <algorithm>

#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/spans.h"

namespace readers {

int read_far_bytes(std::uint16_t handle, segment_t block, std::uint32_t offset,
                   std::uint32_t count) {
  while (count > 0) {
    // The last piece takes the remainder: 20,000 bytes go as 8192, 8192 and 3616.
    const auto piece = static_cast<std::uint16_t>(std::min<std::uint32_t>(count, far_read_piece));
    const lib::FarAddress at = lib::far_normalise(block, offset);
    if (lib::file_read_far(handle, at.seg, at.off, piece) != 0) return 1;
    offset += piece;
    count -= piece;
  }
  return 0;
}

int seek_back(std::uint16_t handle, std::uint16_t bytes) {
  // Widened to 32 bits before the minus, so even 65,535 becomes -65,535.
  return lib::file_seek(handle, -static_cast<std::int32_t>(bytes), lib::SeekOrigin::current) < 0
             ? 1
             : 0;
}

}  // namespace readers
