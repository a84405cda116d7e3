// The program's way into MS-DOS: one INT 21h call with the registers set up by the
// caller. Everything the library asks of DOS goes through here.
#pragma once

#include "lib/start/data_segment.h"
#include "platform/registers.h"

namespace lib {

using platform::Regs;

inline void int21(Regs& r) { pc().int21(r); }

// Registers for a call whose buffer or string lies in the data segment.
inline Regs dos_regs(std::uint8_t function) {
  Regs r;
  r.set_ah(function);
  r.ds = data_segment();
  r.es = data_segment();
  return r;
}

}  // namespace lib
