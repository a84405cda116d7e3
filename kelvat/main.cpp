#include "kelvat/kelvat_driver.h"
#include "platform/host_entry.h"

int main(int argc, char** argv) {
  return platform::host_main(
      argc, argv,
      {"kelvat", "1.0",
       "[--keep-going] [/s] [/b:begin] [/n:count] [/c:combine] [/v:L|M|G] source...",
       "Converts Targa files of 16, 24 or 32 bits to Vendal pictures (.pic) that share one "
       "palette.",
       "*.tga", "a.tga", platform::uses_convert_search},
      lib::build_image(kelvat::program_data()), kelvat::kelvat_entry);
}
