#include "platform/host_entry.h"
#include "zorvel/zorvel_driver.h"

int main(int argc, char** argv) {
  return platform::host_main(
      argc, argv,
      {"zorvel", "1.0", "[--keep-going] [/s] source...",
       "Converts Vendal, GIF, PCX, BSAVE and block pictures to 16-bit Targa files (.tga).", "*.pic",
       "a.gif", platform::uses_pcx_lines | platform::uses_four_planes},
      lib::build_image(zorvel::program_data()), zorvel::zorvel_entry);
}
