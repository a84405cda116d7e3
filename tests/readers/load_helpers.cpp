/*
 * Runs a reader on a byte string inside a simulated PC and copies what it built into ordinary
 * vectors, which outlive that machine. The order matters: set-up allocations come first, then the
 * free memory is measured, then the file is opened, read, copied out, freed and closed, and only
 * then is memory measured again. A difference therefore comes from the load or from freeing its
 * Picture. Rows are later cut out of the copied planes with the same row-size formula.
 */
#include "tests/readers/load_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/memory_check.h"
#include "lib/memory/near_heap.h"
#include "lib/picture/picture.h"
#include "readers/reader_data.h"
#include "tests/support/test_pc.h"

namespace reader_test {

Loaded load_bytes(const Bytes& file, const Reader& reader, const LoadOptions& options) {
  Loaded l;
  test_pc::TestPc pc;
  pc.profile.memory_fill = options.memory_fill;
  pc.profile.top_segment = options.top_segment;
  pc.data = lib::ProgramData{{readers::readers_data.image()}};
  pc.dir.write("in.dat", std::string(file.begin(), file.end()));
  l.exit_code = pc.run([&] {
    const test_pc::NearString name("in.dat");  // before the count: it takes stack room
    lib::far_free(lib::far_alloc(1));          // the arena is found on the first far request
    lib::segment_t held = 0;
    if (options.leave_far_paras != 0) {
      // Takes all but the requested paragraphs of the largest free block, so leave_far_paras must
      // not exceed that block or the 16-bit subtraction wraps. The block is held before the
      // baseline is measured and never freed, so it does not count as a leak.
      held = lib::far_alloc(
          static_cast<std::uint16_t>(lib::far_largest_free() - options.leave_far_paras));
    }
    const std::uint16_t near_before = lib::near_bytes_free();
    const std::uint16_t far_before = lib::far_largest_free();
    lib::strict_alloc() = options.strict_alloc ? 1 : 0;

    const std::uint16_t handle = lib::file_open(name, "rb");
    // Leaves the defaults in place, with both returned and failed false, so returned is the field
    // that shows whether the reader ran.
    if (handle == 0) return;
    const readers::LoadOutcome outcome = reader(handle);
    lib::near_ptr p = outcome.picture;
    l.returned = true;
    l.status = readers::load_status();
    l.failed = !outcome.loaded();
    l.rows_missing = outcome.rows_missing;
    l.more_images = outcome.more_images;
    l.header_colours_unused = outcome.header_colours_unused;
    // The outcome and the PC program's status tell the same story.
    EXPECT_EQ(static_cast<std::uint16_t>(outcome.status), l.status);
    EXPECT_EQ(l.failed, outcome.status != readers::LoadStatus::ok);
    if (l.failed) {
      EXPECT_EQ(outcome.rows_missing, 0);
      EXPECT_FALSE(outcome.more_images);
      EXPECT_FALSE(outcome.header_colours_unused);
    }
    if (!l.failed) {
      const lib::Picture& picture = lib::picture_at(p);
      l.width = picture.width;
      l.height = picture.height;
      l.x_org = picture.x_org;
      l.y_org = picture.y_org;
      l.bits = picture.bits;
      l.extra_planes = picture.extra_planes;
      l.plane_paras = picture.plane_paras;
      // Rows are rounded up to whole bytes: 9 pixels at 1 bit take 2 bytes, and 97 pixels at 8
      // bits take 97.
      const std::size_t plane = (std::size_t{l.width} * l.bits + 7) / 8 * l.height;
      // extra_planes does not count the first plane, so 0 still copies one.
      for (std::size_t k = 0; k <= l.extra_planes; ++k) {
        const auto seg = static_cast<lib::segment_t>(picture.data_seg + k * l.plane_paras);
        const std::uint8_t* b = lib::far_bytes(seg, 0, plane);
        l.planes.emplace_back(b, b + plane);
      }
      if (picture.palette_info != 0) {
        l.has_palette = true;
        const std::uint16_t size = lib::near_block_size(picture.palette_info);
        const std::uint8_t* b = lib::near_bytes(picture.palette_info, size);
        l.palette.assign(b, b + size);
      }
      lib::picture_free(p);
    }
    lib::file_close(handle);
    // The held block is passed in because it is still allocated at this point; the count is 0 when
    // none was taken.
    const lib::MemoryViolation v = lib::first_memory_violation(lib::pc(), {&held, held ? 1u : 0u});
    const bool same =
        lib::near_bytes_free() == near_before && lib::far_largest_free() == far_before;
    l.memory_restored = !v && same;
    std::ostringstream report;
    if (v) report << v.what << " at " << v.at << "; ";
    report << "near free " << near_before << " -> " << lib::near_bytes_free() << ", far free "
           << far_before << " -> " << lib::far_largest_free();
    l.memory_report = report.str();
  });
  l.console = pc.console;
  return l;
}

// Row m counts in storage order. Neither index is checked, so k must be below the number of planes
// and m below the height.
Bytes picture_row(const Loaded& l, std::size_t k, std::size_t m) {
  const std::size_t row = (std::size_t{l.width} * l.bits + 7) / 8;
  return Bytes(l.planes[k].data() + m * row, l.planes[k].data() + (m + 1) * row);
}

}  // namespace reader_test
