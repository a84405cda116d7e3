// Which display hardware is present, as far as the mode table cares: where the
// 256-colour and PCjr 16-colour modes find display memory and whether EGA planes go
// in pairs. Probed once per run from the ROM, the BIOS data area and INT 10h.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"

namespace lib {

// All 0 until the first probe.
struct AdapterFacts {
  Le16 is_pcjr;  // the ROM model byte is 0xFD
  Le16 ega_64k;  // an EGA BIOS reports 64 KB of display memory
  Le16 vga_256;  // the 320 x 200 256-colour mode on a VGA or MCGA display
};
static_assert(sizeof(AdapterFacts) == 6);

// Fills the adapter facts on the first call of a run; later calls return at once.
void detect_adapters();

}  // namespace lib
