// The one way a run ends after start-up: close every file, then DOS function 4Ch.
#pragma once

#include <cstdint>

namespace lib {

[[noreturn]] void program_exit(std::uint16_t code);

}  // namespace lib
