// The readers' static data: the PC program's load_status, which every load still
// leaves behind, and the GIF reader's state between its routines. They live in the
// readers' zero-initialised record of the data segment, so each run starts with them
// at 0 and tests never reset them by hand. What a load tells its caller travels in its
// LoadOutcome (readers/load_outcome.h), not here.
#pragma once

#include <cstdint>

#include "lib/start/static_data.h"
#include "readers/gif_state.h"
#include "readers/load_outcome.h"

namespace readers {

using lib::Le16;

struct ReadersBss {
  Le16 load_status;  // a LoadStatus
  // What the GIF reader keeps between its routines (readers/gif_state.h). A reader
  // that needs state of its own declares its record in its own header and embeds it
  // here; nothing above depends on what they keep.
  GifState gif;
  // Unused. The near heap starts right after the static data, and where it starts
  // decides every "bytes free" figure the programs print, so the record keeps the size
  // it has had.
  std::uint8_t unused[4];
};
static_assert(sizeof(ReadersBss) == 10);

inline constexpr lib::StaticUnit<lib::NoData, ReadersBss> readers_data{lib::UnitSlot::readers, {}};

inline Le16& load_status() { return readers_data.bss().load_status; }
inline void set_load_status(LoadStatus status) {
  load_status() = static_cast<std::uint16_t>(status);
}

}  // namespace readers
