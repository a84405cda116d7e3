// The program's data segment as the library sees it: access to near and far memory,
// the static data's layout with its globals and texts, and room on the stack.
#pragma once

#include "lib/start/near_access.h"
#include "lib/start/stack_space.h"
#include "lib/start/static_data.h"
