// The export's fast ways against the reference reader: 4- and 16-colour rows through
// the table of colour pairs at every width around its 8-pixel steps, and the pixels
// gathered in a far block (large writes, the header in front) or, when far memory has
// no such block free, in the near row buffer; the same file bytes either way.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "tests/zorvel/zorvel_fixture.h"
#include "zorvel/targa_export.h"
#include "zorvel/zorvel_driver.h"

namespace {

using namespace zorvel_test;

std::vector<std::uint16_t> standard() { return {standard_colours, standard_colours + 16}; }

PictureSource random_source(std::mt19937& random, std::uint16_t width, std::uint16_t height,
                            std::uint8_t bits, std::uint8_t extra) {
  PictureSource s{width, height, bits, extra, {}, -1, {}};
  s.planes.assign(extra + 1u, Bytes(row_bytes(s) * height));
  for (Bytes& plane : s.planes)
    for (std::uint8_t& b : plane) b = static_cast<std::uint8_t>(random());
  return s;
}

TEST(ExportBatches, ColourPairsGiveTheReferencePixelsAtEveryWidth) {
  std::mt19937 random(7);
  struct Layout {
    std::uint8_t bits, extra;
  };
  // 16 colours: four planes of 1 bit, one of 4 bits, two of 2 bits; 4 colours: one
  // plane of 2 bits, two of 1 bit.
  const Layout layouts[] = {{1, 3}, {4, 0}, {2, 1}, {2, 0}, {1, 1}};
  for (const Layout& l : layouts) {
    const bool sixteen = l.bits * (l.extra + 1) == 4;
    for (std::uint16_t width : {1, 2, 7, 8, 9, 15, 16, 17, 23, 31, 33, 640, 8197}) {
      SCOPED_TRACE(std::to_string(l.bits) + " bits, " + std::to_string(l.extra + 1) +
                   " planes, width " + std::to_string(width));
      PictureSource s = random_source(random, width, 3, l.bits, l.extra);
      std::vector<std::uint16_t> colours;
      if (sixteen) {
        // A kind-5 palette of random entries: every pair of colours differs.
        s.palette_kind = 5;
        s.payload.resize(48);
        for (std::uint8_t& c : s.payload) c = static_cast<std::uint8_t>(random() % 64);
        for (unsigned i = 0; i < 16; ++i)
          colours.push_back(rgb6(s.payload[3 * i], s.payload[3 * i + 1], s.payload[3 * i + 2]));
      } else {
        s.palette_kind = 1;
        s.payload = {4, 1};
        colours = {0x0015, 0x2BEA, 0x7D4A, 0x7FEA};
      }
      const ExportRun r = export_source(s);
      EXPECT_EQ(r.status, zorvel::export_status::ok);
      EXPECT_TRUE(r.file == expected_file(s, colours));
    }
  }
}

struct BatchRun {
  std::uint16_t status = 0xFFFF;
  std::string file;
  std::vector<std::uint16_t> writes;  // the byte count of every write to the output
};

// export_picture as the fixture runs it; with hog_far, every free paragraph of far
// memory is taken first, so no far pixel buffer can be had.
BatchRun export_batches(const PictureSource& s, bool hog_far) {
  BatchRun out;
  test_pc::TestPc pc;
  pc.profile.record_dos_calls = true;
  pc.data = zorvel::program_data();
  pc.run([&] {
    lib::near_ptr picture = lib::picture_create(s.width, s.height, s.bits, s.extra_planes);
    ASSERT_NE(picture, 0);
    const lib::Picture& p = lib::picture_at(picture);
    for (unsigned k = 0; k <= s.extra_planes; ++k) {
      const auto seg = static_cast<lib::segment_t>(p.data_seg + k * p.plane_paras);
      std::copy(s.planes[k].begin(), s.planes[k].end(), lib::far_bytes(seg, 0, s.planes[k].size()));
    }
    std::vector<lib::segment_t> hogs;
    for (std::uint16_t paras = 4095; hog_far && paras > 0; paras /= 2)
      while (const lib::segment_t seg = lib::far_try_alloc(paras)) hogs.push_back(seg);
    test_pc::NearString name("o.tga");
    const std::uint16_t handle = lib::file_open(name, "wb");
    ASSERT_NE(handle, 0);
    zorvel::prepare_targa_header();
    const std::size_t calls_before = lib::pc().dos_calls().size();
    out.status = zorvel::export_picture(handle, picture);
    const auto& calls = lib::pc().dos_calls();
    for (std::size_t i = calls_before; i < calls.size(); ++i)
      if (calls[i].function == platform::DosFunction::write && calls[i].bx == handle)
        out.writes.push_back(calls[i].cx);
    lib::file_close(handle);
    for (lib::segment_t seg : hogs) lib::far_free(seg);
    lib::picture_free(picture);
  });
  out.file = pc.dir.read("o.tga");
  return out;
}

TEST(ExportBatches, FarAndNearBuffersWriteTheSameFile) {
  std::mt19937 random(11);
  struct Case {
    std::uint16_t width, height;
    std::uint8_t bits, extra;
    std::vector<std::uint16_t> colours;
    std::size_t far_writes;  // 0: not counted
  };
  std::vector<std::uint16_t> defaults;
  for (unsigned i = 0; i < 256; ++i) defaults.push_back(default_256(i));
  const std::vector<Case> cases{
      // The GIF batch's size: the header and 102 rows, then 98 rows.
      {320, 200, 8, 0, defaults, 2},
      // The PCX batch's: the header and 51 rows, eight times 51 rows, then 21.
      {640, 480, 1, 3, standard(), 10},
      {333, 201, 1, 0, {0x0000, 0x7FFF}, 0},                 // rows that end inside a byte
      {9000, 5, 2, 0, {0x0000, 0x02B5, 0x5400, 0x56B5}, 0},  // rows in pieces
      {17, 3, 8, 0, defaults, 1},                            // a file smaller than the far block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const PictureSource s = random_source(random, c.width, c.height, c.bits, c.extra);
    const std::string expected = expected_file(s, c.colours);
    const BatchRun far = export_batches(s, false);
    const BatchRun near = export_batches(s, true);
    EXPECT_EQ(far.status, zorvel::export_status::ok);
    EXPECT_EQ(near.status, zorvel::export_status::ok);
    EXPECT_TRUE(far.file == expected);
    EXPECT_TRUE(near.file == expected);
    // The far block takes the header with the first pixels and writes at most one
    // DOS write's worth; the near buffer writes the header alone, then 16 KB at most.
    ASSERT_FALSE(far.writes.empty());
    ASSERT_GE(near.writes.size(), 2u);
    EXPECT_EQ(near.writes[0], 18u);
    EXPECT_GT(far.writes[0], 18u);
    for (std::uint16_t n : far.writes) EXPECT_LE(n, 65520u);
    for (std::uint16_t n : near.writes) EXPECT_LE(n, 2u * (8192 + 7));
    if (c.far_writes != 0) {
      EXPECT_EQ(far.writes.size(), c.far_writes);
    }
    EXPECT_LT(far.writes.size(), near.writes.size());
  }
}

TEST(ExportBatches, AFullDiskStopsTheFarBatchesToo) {
  std::mt19937 random(3);
  const PictureSource s = random_source(random, 320, 200, 1, 3);
  for (std::int64_t room : {0, 17, 18, 65000, 2 * 320 * 200 + 17}) {
    SCOPED_TRACE(room);
    test_pc::TestPc pc;
    pc.profile.disk_space = room;
    EXPECT_EQ(export_source(s, pc).status, zorvel::export_status::write_failed);
  }
}

}  // namespace
