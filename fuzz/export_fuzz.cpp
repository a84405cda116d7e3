// Whatever loads, exported: the input goes through load_picture as in
// load_picture_fuzz, and a picture that loads is written with export_picture to
// out.tga. The file must be as long as its header says (18 bytes, plus 2 for each
// pixel), a picture without a way of colouring must leave it empty, and the run is
// made twice, on memory
// filled with two different patterns, which must give the same bytes: no pixel may
// come from memory that the file did not fill.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/support/fuzz_pc.h"
#include "fuzz/support/picture_checks.h"
#include "lib/files/transfers.h"
#include "lib/picture/picture.h"
#include "readers/load_picture.h"
#include "readers/reader_data.h"
#include "zorvel/targa_export.h"
#include "zorvel/zorvel_driver.h"

namespace {

struct Outcome {
  std::uint16_t status = 0xFFFF;  // export_picture's, when a picture loaded
  std::uint64_t expected_size = 0;
  std::optional<std::string> output;
};

Outcome run(std::uint8_t fill) {
  Outcome o;
  fuzz_pc::RunOptions options;
  options.fill = fill;
  fuzz_pc::run_checked(
      zorvel::program_data(), {},
      [&](std::uint16_t, lib::near_ptr) {
        const fuzz_pc::NearText in("in.dat"), out("out.tga");
        const fuzz_pc::FreeMemory before = fuzz_pc::free_memory();
        zorvel::prepare_targa_header();
        const std::uint16_t handle = lib::file_open(in, "rb");
        if (handle == 0) fuzz_pc::fail("opening", "cannot open in.dat");
        const readers::LoadOutcome loaded = readers::load_picture(handle);
        lib::file_close(handle);
        fuzz_pc::check_loaded(loaded);
        if (!loaded.loaded()) return 0;
        lib::near_ptr p = loaded.picture;
        const lib::Picture& picture = lib::picture_at(p);
        o.expected_size = zorvel::has_colouring(picture.bits, picture.extra_planes)
                              ? 18 + 2ull * picture.width * picture.height
                              : 0;
        const std::uint16_t output = lib::file_open(out, "wb");
        if (output == 0) fuzz_pc::fail("creating", "cannot create out.tga");
        o.status = zorvel::export_picture(output, p);
        lib::file_close(output);
        const lib::segment_t held[] = {lib::picture_at(p).data_seg};
        fuzz_pc::check_now("after the export", held);
        lib::picture_free(p);
        // The mode's screen row table stays on the near heap (select_mode keeps it).
        fuzz_pc::expect_free_memory("after the picture was freed", before, false);
        return 0;
      },
      options);
  o.output = fuzz_pc::read_file("out.tga");
  fuzz_pc::clear_work_dir({"in.dat"});
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_pc::clear_work_dir();
  fuzz_pc::write_file("in.dat", {data, size});
  const Outcome first = run(fuzz_pc::memory_fill);
  if (first.status == zorvel::export_status::ok && first.output->size() != first.expected_size)
    fuzz_pc::fail("after the export", "out.tga has " + std::to_string(first.output->size()) +
                                          " bytes, its header says " +
                                          std::to_string(first.expected_size));
  if (first.status == zorvel::export_status::no_colouring && !first.output->empty())
    fuzz_pc::fail("after the export", "out.tga was written for a picture without colours");
  if (first.status != zorvel::export_status::ok &&
      first.status != zorvel::export_status::too_large &&
      first.status != zorvel::export_status::no_colouring && first.status != 0xFFFF)
    fuzz_pc::fail("after the export", "status " + std::to_string(first.status));
  const Outcome second = run(static_cast<std::uint8_t>(~fuzz_pc::memory_fill));
  if (first.status != second.status || first.output != second.output)
    fuzz_pc::fail("comparing two fills", "out.tga depends on what memory held before");
  return 0;
}
