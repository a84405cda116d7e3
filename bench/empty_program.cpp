// A program whose main returns at once: the whole-process cost of building the PC,
// starting the library and ending through DOS, timed against /bin/true by
// startup.sh.
#include <cstdint>

#include "lib/start/startup.h"
#include "platform/host_entry.h"

int main(int argc, char** argv) {
  return platform::host_main(argc, argv, lib::build_image(lib::ProgramData{}), [] {
    lib::program_start([](std::uint16_t, lib::near_ptr) { return 0; });
  });
}
