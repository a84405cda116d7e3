// The one way a run ends after start-up: close every file, then DOS function 4Ch.
#pragma once

#include <cstdint>

namespace lib {

// Closes every file; a run that fails (code not 0) also removes the output named by
// set_pending_output, so that no half-written file is left looking like a result,
// whatever ended the run: a write failure, a memory message, an abort.
[[noreturn]] void program_exit(std::uint16_t code);

// The NUL-terminated name (in static data, alive until exit) of the output being
// written from now on; 0 once its handle is closed, whether it was written or given up:
// a delete after the close would remove the earlier file of that name.
void set_pending_output(std::uint16_t name);

}  // namespace lib
