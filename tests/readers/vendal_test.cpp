// The Vendal reader: unpacked and packed planes, every palette type, and damaged files
// that must fail cleanly without leaving anything allocated or any byte unfilled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "readers/reader_data.h"
#include "readers/vendal_reader.h"
#include "samples/sample_vendal.h"
#include "tests/readers/load_helpers.h"
#include "tests/support/test_pc.h"

namespace {

using reader_test::Bytes;
using reader_test::load_bytes;
using reader_test::Loaded;
using samples::VendalSample;

// Bytes that differ from row to row and plane to plane, with runs in them.
Bytes plane_pattern(std::size_t size, unsigned seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) {
    b[i] = static_cast<std::uint8_t>((i / 7) % 3 == 0 ? seed : (i * 31 + seed * 17 + i / 251));
  }
  return b;
}

VendalSample sample(std::uint16_t width, std::uint16_t height, std::uint8_t plane_info,
                    std::uint16_t block_bytes = 0) {
  VendalSample s;
  s.width = width;
  s.height = height;
  s.plane_info = plane_info;
  s.block_bytes = block_bytes;
  const std::size_t row = (std::size_t{width} * (plane_info & 15) + 7) / 8;
  for (unsigned k = 0; k <= plane_info >> 4u; ++k)
    s.planes.push_back(plane_pattern(row * height, k));
  return s;
}

Loaded load(const Bytes& file) { return load_bytes(file, readers::load_vendal); }

TEST(VendalReader, PlanesLandAtTheirParagraphs) {
  const struct {
    const char* what;
    VendalSample s;
    std::uint16_t plane_paras;
  } cases[] = {
      // 80-byte rows, one plane of 16,000 bytes
      {"2 colours unpacked", sample(640, 200, 0x01), 1000},
      // R = 13, planes of 39 bytes, each on the next 16-byte boundary
      {"4 planes of 1 bit unpacked", sample(100, 3, 0x31), 3},
      {"4 planes of 1 bit packed", sample(100, 3, 0x31, 20), 3},
      // 13-byte rows, planes of 91 bytes in two blocks each, the second one shorter
      {"2 planes of 2 bits in two blocks each", sample(50, 7, 0x12, 60), 6},
      // planes above 64 KB: offsets into them must not wrap
      {"256 colours, 80,000-byte plane unpacked", sample(400, 200, 0x08), 5000},
      {"256 colours, 80,000-byte plane packed", sample(400, 200, 0x08, 65520), 5000},
      {"4 planes of 38,400 bytes packed", sample(640, 480, 0x31, 8000), 2400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VendalSample s = c.s;
    s.x_offset = 12;
    s.y_offset = 0xFFFE;
    const Loaded l = load(samples::vendal_file(s));
    ASSERT_TRUE(l.returned);
    ASSERT_FALSE(l.failed);
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.width, s.width);
    EXPECT_EQ(l.height, s.height);
    EXPECT_EQ(l.bits, s.plane_info & 15);
    EXPECT_EQ(l.extra_planes, s.plane_info >> 4);
    EXPECT_EQ(l.x_org, 12);
    EXPECT_EQ(l.y_org, 0xFFFE);
    EXPECT_EQ(l.plane_paras, c.plane_paras);
    EXPECT_EQ(l.planes, s.planes);
    EXPECT_FALSE(l.has_palette);
    EXPECT_TRUE(l.memory_restored) << l.memory_report;
  }
}

// The unpacked planes come straight into the picture in reads of at most 8,192 bytes.
TEST(VendalReader, UnpackedPlaneIsReadInPieces) {
  const VendalSample s = sample(640, 200, 0x01);
  const Bytes file = samples::vendal_file(s);
  test_pc::TestPc pc;
  pc.profile.record_dos_calls = true;
  pc.data = lib::ProgramData{{readers::readers_data.image()}};
  pc.dir.write("a.pic", std::string(file.begin(), file.end()));
  std::vector<std::uint16_t> reads;
  pc.run([&] {
    const test_pc::NearString name("a.pic");
    const std::uint16_t handle = lib::file_open(name, "rb");
    const std::size_t from = lib::pc().dos_calls().size();
    lib::near_ptr p = readers::load_vendal(handle).picture;
    ASSERT_NE(p, readers::load_failed);
    const auto& calls = lib::pc().dos_calls();
    for (std::size_t i = from; i < calls.size(); ++i)
      if (calls[i].function == platform::DosFunction::read) reads.push_back(calls[i].cx);
    lib::picture_free(p);
  });
  EXPECT_EQ(reads, (std::vector<std::uint16_t>{17, 2, 8192, 7808}));
}

// Every palette type is kept as the file gives it, kind byte first, values unchecked:
// the colour expansion decides what an out-of-range value shows.
TEST(VendalReader, PalettesAreKeptAsRead) {
  Bytes rgb256(768);
  for (std::size_t i = 0; i < rgb256.size(); ++i) rgb256[i] = static_cast<std::uint8_t>(i % 64);
  Bytes ega(16);
  for (std::size_t i = 0; i < ega.size(); ++i) ega[i] = static_cast<std::uint8_t>(i * 4 + 3);
  ega[15] = 200;  // out of range for an EGA register, still kept
  const struct {
    const char* what;
    std::uint16_t type;
    Bytes palette;
    std::uint8_t plane_info;
  } cases[] = {
      {"cga, palette 7 and background 20 out of range", 1, {7, 20}, 0x02},
      {"16 bytes nothing interprets", 2, Bytes(16, 9), 0x31},
      {"ega registers", 3, ega, 0x31},
      {"256 rgb", 4, rgb256, 0x08},
      {"16 rgb", 5, Bytes(48, 63), 0x31},
      {"short 256 rgb", 4, Bytes(10, 1), 0x08},
      {"unknown type, high byte ignored", 0x0109, {1, 2, 3}, 0x01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VendalSample s = sample(16, 2, c.plane_info);
    s.palette_type = c.type;
    s.palette = c.palette;
    const Loaded l = load(samples::vendal_file(s));
    ASSERT_FALSE(l.failed);
    ASSERT_TRUE(l.has_palette);
    ASSERT_GE(l.palette.size(), c.palette.size() + 1);
    EXPECT_EQ(l.palette[0], c.type & 0xFF);
    EXPECT_EQ(Bytes(l.palette.begin() + 1, l.palette.begin() + 1 + c.palette.size()), c.palette);
    // A short palette is completed with zeros up to its kind's payload, never with
    // whatever the heap held there.
    const std::size_t payload = lib::palette_payload_size(static_cast<std::uint8_t>(c.type));
    ASSERT_GE(l.palette.size(), 1 + payload);
    for (std::size_t i = 1 + c.palette.size(); i < 1 + payload; ++i)
      EXPECT_EQ(l.palette[i], 0) << "byte " << i;
    EXPECT_EQ(l.planes, s.planes);
    EXPECT_TRUE(l.memory_restored) << l.memory_report;
  }
  // Type 0 with no bytes, and any type with length 0: no palette block.
  VendalSample s = sample(16, 2, 0x01);
  s.palette_type = 4;
  const Loaded l = load(samples::vendal_file(s));
  ASSERT_FALSE(l.failed);
  EXPECT_FALSE(l.has_palette);
}

Bytes worked_block_file(std::uint16_t unpacked_size, Bytes packed) {
  VendalSample s;
  s.width = 305;
  s.height = 1;
  s.plane_info = 0x08;
  Bytes file = samples::vendal_head(s, 1);
  samples::append(file, samples::raw_block(unpacked_size, 0xA5, packed));
  return file;
}

// Damaged files fail with load_status 1 and leave nothing allocated; none of them may
// leave a picture with bytes that no input filled.
TEST(VendalReader, DamagedFilesFail) {
  const Bytes worked{0x41, 0xA5, 0x03, 0x07, 0xA5, 0x00, 0x2C, 0x01, 0x09, 0xA5, 0x01, 0xA5};
  const Bytes good = samples::vendal_file(sample(100, 3, 0x31, 20));  // 8 blocks
  Bytes fe = good;
  fe[11] = 0xFE;
  Bytes magic = good;
  magic[1] = 0x13;
  Bytes three_blocks = samples::vendal_file(sample(16, 2, 0x01, 2));  // 2 blocks needed
  three_blocks[17] = 3;
  Bytes short_palette;
  {
    VendalSample s = sample(16, 2, 0x08);
    s.palette_type = 4;
    s.palette = Bytes(768, 1);
    short_palette = samples::vendal_file(s);
    short_palette.resize(17 + 500);
  }
  Bytes tiny_block = samples::vendal_head(sample(16, 2, 0x01), 1);
  samples::append(tiny_block, Bytes{4, 0, 4, 0, 0xA5, 1, 2, 3, 4});
  Bytes past_plane = samples::vendal_head(sample(16, 2, 0x11), 2);  // planes of 4 bytes
  samples::append(past_plane, samples::pack_block(Bytes(8, 3), 0xA5));
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"empty file", {}},
      {"header cut at 16 bytes", Bytes(good.begin(), good.begin() + 16)},
      {"no block count", Bytes(good.begin(), good.begin() + 17)},
      {"byte 11 is FE", fe},
      {"magic 0x1334", magic},
      {"unpacked plane cut short",
       [] {
         Bytes f = samples::vendal_file(sample(640, 200, 0x01));
         f.pop_back();
         return f;
       }()},
      {"last block cut short", Bytes(good.begin(), good.end() - 1)},
      {"the end cut by 9 bytes", Bytes(good.begin(), good.end() - 9)},
      {"block count 3 where 2 fill the plane", three_blocks},
      {"palette shorter than its length", short_palette},
      {"block size below its header", tiny_block},
      {"a block carrying bytes of two planes", past_plane},
      {"runs give fewer bytes than announced",
       worked_block_file(305, Bytes(worked.begin(), worked.end() - 3))},
      {"runs give more bytes than announced", worked_block_file(304, worked)},
      {"block ends inside a long run",
       worked_block_file(305, Bytes(worked.begin(), worked.begin() + 7))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded l = load(c.file);
    ASSERT_TRUE(l.returned) << l.console;
    EXPECT_TRUE(l.failed);
    EXPECT_EQ(l.status, 1);
    EXPECT_TRUE(l.memory_restored) << l.memory_report;
  }
  // The worked block itself, exactly announced, loads.
  const Loaded l = load(worked_block_file(305, worked));
  ASSERT_FALSE(l.failed);
  EXPECT_EQ(l.planes[0].size(), 305u);
  EXPECT_EQ(l.planes[0][4], 0x09);
  EXPECT_EQ(l.planes[0][304], 0xA5);
}

// A palette of N bytes takes a near block of N + 1: the heap cannot give 65,535 bytes nor
// 65,536 (the block a palette of 65,535 bytes needs, whose size would wrap to 0 in 16
// bits), so both end the run with the allocator's message and the true size asked for.
TEST(VendalReader, APaletteTooLongForTheNearHeapEndsTheRun) {
  std::string free_figure;
  for (const std::uint32_t length : {65534u, 65535u}) {
    SCOPED_TRACE(length);
    Bytes file = samples::vendal_head(sample(16, 2, 0x08), 0);
    file[13] = 4;  // palette type 4
    file[15] = static_cast<std::uint8_t>(length);
    file[16] = static_cast<std::uint8_t>(length >> 8);
    const Loaded l = load(file);
    EXPECT_FALSE(l.returned);
    EXPECT_EQ(l.exit_code, 1);
    const std::string head = "Internal Memory allocation overflow, " + std::to_string(length + 1) +
                             " bytes requested,  ";
    ASSERT_TRUE(l.console.starts_with(head)) << l.console;
    ASSERT_TRUE(l.console.ends_with(" bytes free\r\n\r\n")) << l.console;
    // The same heap, so the same figure for both.
    const std::string figure =
        l.console.substr(head.size(), l.console.find(' ', head.size()) - head.size());
    if (free_figure.empty()) free_figure = figure;
    EXPECT_EQ(figure, free_figure);
  }
}

// Without the aborting allocators a picture that does not fit gives load_status 3 and
// leaves the palette released too; with them the run ends in the allocator.
TEST(VendalReader, NoMemoryForThePicture) {
  VendalSample s = sample(640, 480, 0x08);
  s.palette_type = 4;
  s.palette = Bytes(768, 5);
  const Bytes file = samples::vendal_file(s);
  reader_test::LoadOptions options;
  options.strict_alloc = false;
  options.top_segment = 0x4000;  // 256 KB: no room for 307,200 bytes
  const Loaded l = load_bytes(file, readers::load_vendal, options);
  ASSERT_TRUE(l.returned);
  EXPECT_TRUE(l.failed);
  EXPECT_EQ(l.status, 3);
  EXPECT_TRUE(l.memory_restored) << l.memory_report;

  options.strict_alloc = true;
  const Loaded strict = load_bytes(file, readers::load_vendal, options);
  EXPECT_FALSE(strict.returned);
  EXPECT_EQ(strict.exit_code, 1);
  EXPECT_NE(strict.console.find("External Memory allocation overflow"), std::string::npos)
      << strict.console;
}

}  // namespace
