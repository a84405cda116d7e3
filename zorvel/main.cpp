#include "platform/host_entry.h"
#include "readers/pcx_lines.h"
#include "zorvel/byte_colours.h"
#include "zorvel/four_planes.h"
#include "zorvel/zorvel_driver.h"

namespace {

// The hot loops that have more than one form, for --version: one line each, in this order.
const platform::NamedHotLoop* const hot_loops[] = {
    &readers::pcx_line_decoding, &zorvel::four_plane_rows, &zorvel::byte_colour_rows};

}  // namespace

int main(int argc, char** argv) {
  return platform::host_main(
      argc, argv,
      {"zorvel", "1.0", "[--keep-going] [/s] source...",
       "Converts Vendal, GIF, PCX, BSAVE and block pictures to 16-bit Targa files (.tga).", "*.pic",
       "a.gif", hot_loops},
      lib::build_image(zorvel::program_data()), zorvel::zorvel_entry);
}
