// The end of a run on a fatal memory error: the messages through DOS function 9,
// then program_exit with code 1.
#pragma once

#include <initializer_list>

#include "lib/start/data_segment.h"

namespace lib {

// Each message's NUL becomes '$' for good; a line ending follows the last.
[[noreturn]] void fatal_message(std::initializer_list<near_ptr> messages);

}  // namespace lib
