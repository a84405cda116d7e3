// The program's way into MS-DOS: one INT 21h call with the registers set up by the
// caller. Everything the library asks of DOS goes through here.
#pragma once

#include "lib/start/data_segment.h"
#include "platform/registers.h"

namespace lib {

using platform::DosFunction;
using platform::Regs;

inline void int21(Regs& r) { pc().int21(r); }

// Registers for a call whose buffer or string lies in the data segment.
inline Regs dos_regs(DosFunction function) {
  Regs r = platform::dos_call(function);
  r.ds = data_segment();
  r.es = data_segment();
  return r;
}

}  // namespace lib
