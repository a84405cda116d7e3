#include "lib/start/program_exit.h"

#include <cstdlib>

#include "lib/files/dos_services.h"
#include "lib/files/handles.h"
#include "lib/start/notes.h"

namespace lib {

void set_pending_output(std::uint16_t name) { lib_bss().pending_output = name; }

void program_exit(std::uint16_t code) {
  release_notes();  // a run that ends before its switches were read keeps no advice back
  // An output still open is deleted before the handles close: the host then drops what
  // was written and keeps the earlier file of the name, where a close would first put
  // the half-written file in its place.
  const near_ptr pending = lib_bss().pending_output;
  if (code != 0 && pending != 0) {
    Regs r = dos_regs(0x41);  // delete file; nothing is left to report a failure to
    r.dx = pending;
    int21(r);
  }
  close_all_handles();
  Regs r;
  r.ax = static_cast<std::uint16_t>(0x4C00 | (code & 0xFF));
  int21(r);
  std::abort();  // function 4Ch does not return
}

}  // namespace lib
