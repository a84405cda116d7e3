#include "lib/start/program_exit.h"

#include <cstdlib>

#include "lib/files/dos_services.h"
#include "lib/files/handles.h"

namespace lib {

void program_exit(std::uint16_t code) {
  close_all_handles();
  Regs r;
  r.ax = static_cast<std::uint16_t>(0x4C00 | (code & 0xFF));
  int21(r);
  std::abort();  // function 4Ch does not return
}

}  // namespace lib
