// The BIOS data area, the ROM bytes and INT 10h answers a machine's profile asks for.
// Internal to platform/.
#pragma once

#include "platform/machine.h"

namespace platform {

void bios_setup(Memory& mem, const DisplayProfile& display);
void bios_int10(Memory& mem, const DisplayProfile& display, Regs& r);

}  // namespace platform
