// Format detection and every reader: the input is a file handed to load_picture, which
// chooses GIF, Vendal, BSAVE, PCX or block pictures by its first bytes. A picture that
// loads must describe planes that fit its far block, with load_status 0; a load that
// fails must leave status 1, 3 or 4 and nothing allocated; and either way the memory
// checks hold after the load and after the picture is freed.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_pc.h"
#include "fuzz/support/picture_checks.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/picture/picture.h"
#include "readers/load_picture.h"
#include "readers/reader_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_pc::write_file("in.dat", {data, size});
  fuzz_pc::run_checked(lib::ProgramData{{readers::readers_data.image()}}, {},
                       [](std::uint16_t, lib::near_ptr) {
                         const fuzz_pc::NearText name("in.dat");
                         const fuzz_pc::FreeMemory before = fuzz_pc::free_memory();
                         const std::uint16_t handle = lib::file_open(name, "rb");
                         if (handle == 0) fuzz_pc::fail("opening", "cannot open in.dat");
                         const readers::LoadOutcome loaded = readers::load_picture(handle);
                         lib::file_close(handle);
                         fuzz_pc::check_loaded(loaded);
                         lib::near_ptr p = loaded.picture;
                         if (loaded.loaded()) lib::picture_free(p);
                         fuzz_pc::expect_free_memory("after the picture was freed", before);
                         fuzz_pc::check_now("after the picture was freed");
                         return 0;
                       });
  return 0;
}
