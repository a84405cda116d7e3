// The readers' static data: the globals every load leaves behind for the driver. They
// live in the readers' zero-initialised record of the data segment, so each run starts
// with them at 0 and tests never reset them by hand.
#pragma once

#include <cstdint>

#include "lib/start/static_data.h"
#include "readers/gif_state.h"

namespace readers {

using lib::Le16;
using lib::near_ptr;

// load_status values.
namespace load_result {
inline constexpr std::uint16_t ok = 0;
inline constexpr std::uint16_t bad_file = 1;        // read or format failure
inline constexpr std::uint16_t no_picture = 3;      // the Picture or a work block not created
inline constexpr std::uint16_t no_data_buffer = 4;  // BSAVE: no far memory for the screen data
// The header, otherwise sound, gives a width or a height of 0: there is nothing to convert,
// and a file of the header alone must not pass for a picture.
inline constexpr std::uint16_t no_pixels = 5;
}  // namespace load_result

// What a reader hands back instead of a Picture.
inline constexpr near_ptr load_failed = 0xFFFF;

struct ReadersBss {
  Le16 load_status;
  // Rows of the last picture loaded that its file did not give whole (the data ended
  // early); what they show is the reader's own. 0 after every complete load.
  Le16 rows_missing;

  // What the GIF reader keeps between its routines (readers/gif_state.h). A reader
  // that needs state of its own declares its record in its own header and embeds it
  // here; nothing above depends on what they keep.
  GifState gif;
  // 1 when the last picture loaded is a 4-colour PCX whose header holds colours: a
  // 4-colour picture has no palette of its kind in a PCX, so it is shown in the CGA's
  // colours, and the driver says so (header_colours_of_four_unused).
  std::uint8_t header_colours_unused;
};

inline constexpr lib::StaticUnit<lib::NoData, ReadersBss> readers_data{lib::UnitSlot::readers, {}};

inline Le16& load_status() { return readers_data.bss().load_status; }
inline Le16& rows_missing() { return readers_data.bss().rows_missing; }
inline std::uint8_t& header_colours_unused() { return readers_data.bss().header_colours_unused; }

}  // namespace readers
