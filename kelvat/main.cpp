/*
 * Hands the command line, the name, version and usage texts, the hot-loop list, the data image and
 * the DOS-style entry routine to host_main, whose result becomes the exit status.
 */
#include "kelvat/convert.h"
#include "kelvat/kelvat_driver.h"
#include "platform/host_entry.h"

namespace {

// The hot loops that have more than one form, for --version.
const platform::NamedHotLoop* const hot_loops[] = {&kelvat::convert_table_search};

}  // namespace

int main(int argc, char** argv) {
  return platform::host_main(
      argc, argv,
      {"kelvat", "1.0",
       "[--keep-going] [/s] [/b:begin] [/n:count] [/c:combine] [/v:L|M|G] source...",
       "Converts Targa files of 16, 24 or 32 bits to Vendal pictures (.pic) that share one "
       "palette.",
       "*.tga", "a.tga", hot_loops},
      lib::build_image(kelvat::program_data()), kelvat::kelvat_entry);
}
