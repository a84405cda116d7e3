#include "kelvat/kelvat_driver.h"
#include "platform/host_entry.h"

int main(int argc, char** argv) {
  return platform::host_main(argc, argv, lib::build_image(kelvat::program_data()),
                             kelvat::kelvat_entry);
}
