#include "readers/load_picture.h"

#include <cstring>

#include "formats/bsave_layout.h"
#include "formats/gif_layout.h"
#include "formats/pcx_layout.h"
#include "formats/vendal_layout.h"
#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/start/notes.h"
#include "readers/reader_data.h"
#include "readers/reader_io.h"
#include "readers/readers.h"

namespace readers {
namespace {

// Vendal, BSAVE and PCX are looked for only in a file of the 12 bytes detection reads:
// the one picture file shorter than that is a block picture of its header alone.
template <bool (*test)(std::span<const std::uint8_t>)>
constexpr bool whole(std::span<const std::uint8_t> first) {
  return first.size() == detection_bytes && test(first);
}

// A block picture has no signature: it is what a file is taken for when no other
// format claims it, so it comes last.
constexpr bool anything(std::span<const std::uint8_t>) { return true; }

// In the order they are tried. A block picture whose first bytes happen to pass the
// PCX test goes to the PCX reader.
constexpr PictureFormat picture_formats[] = {
    {"GIF", formats::is_gif, load_gif},
    {"Vendal", whole<formats::is_vendal>, load_vendal},
    {"BSAVE", whole<formats::is_bsave>, load_bsave},
    {"PCX", whole<formats::is_pcx>, load_pcx},
    {"block picture", anything, load_block},
};

}  // namespace

const PictureFormat& format_of(std::span<const std::uint8_t> first) {
  for (const PictureFormat& f : picture_formats) {
    if (f.signature(first)) return f;
  }
  return picture_formats[std::size(picture_formats) - 1];
}

LoadOutcome load_picture(std::uint16_t handle) {
  set_load_status(LoadStatus::ok);
  lib::take_load_detail();  // what an earlier refusal left unreported is not this file's
  // The PC program kept the 3 bytes it tested for "GIF" on the stack for the whole load;
  // the room (a word more, the stack moves in words) stays reserved as long, since every
  // "bytes free" figure a reader's allocation prints counts it.
  const lib::StackSpace kept(4);
  std::uint8_t first[detection_bytes] = {};
  std::int32_t got = 0;
  {
    const lib::StackSpace space(detection_bytes);
    got = lib::handle_read(handle, space.address(), detection_bytes);
    if (lib::take_file_error() != 0 || got < 0) got = -1;
    if (got > 0) {
      const auto n = static_cast<std::size_t>(got);
      std::memcpy(first, lib::near_bytes(space.address(), n), n);
    }
  }
  if (got < 0 || seek_back(handle, static_cast<std::uint16_t>(got)) != 0) {
    set_load_status(LoadStatus::bad_file);
    return failed_load(LoadStatus::bad_file);
  }
  return format_of({first, static_cast<std::size_t>(got)}).load(handle);
}

}  // namespace readers
