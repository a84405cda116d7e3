// What a program's main.cpp calls: builds the default PC (640 KB, plain colour
// display, host clock, host console, host working directory), passes the host's
// argv words as the DOS command tail and returns the program's exit code.
#pragma once

#include "platform/machine.h"

namespace platform {

int host_main(int argc, char** argv, const ProgramImage& image, void (*entry)());

}  // namespace platform
