#include "kelvat/vendal_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "kelvat/kelvat_data.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/picture/picture.h"
#include "tests/kelvat/pipeline_reference.h"
#include "tests/support/heap_check.h"
#include "tests/support/test_pc.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

lib::ProgramData kelvat_unit() { return lib::ProgramData{{kelvat::kelvat_data.image()}}; }

// The block pack_block makes of the given chunk. The packer stores eight bytes at a
// time into the packing buffer, so the memory chain behind the buffer is checked too.
Bytes packed(const Bytes& chunk) {
  test_pc::TestPc pc;
  pc.data = kelvat_unit();
  Bytes block;
  EXPECT_EQ(pc.run([&] {
    const auto n = static_cast<std::uint16_t>(chunk.size());
    const lib::segment_t source = lib::far_alloc_bytes(n);
    const lib::segment_t out = lib::far_alloc_bytes(kelvat::packing_buffer_bytes(n));
    std::copy(chunk.begin(), chunk.end(), lib::far_bytes(source, 0, n));
    const std::uint16_t size = kelvat::pack_block({source, 0}, {out, 0}, n);
    const std::uint8_t* b = lib::far_bytes(out, 0, size);
    block.assign(b, b + size);
  }),
            0);
  EXPECT_TRUE(heap_check::mcb_chain_intact(*pc.machine));
  return block;
}

Bytes repeat(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

TEST(VendalWriter, PackedBlocks) {
  Bytes cycle;
  for (int k = 0; k < 32; ++k)
    for (int v = 0; v < 256; ++v) cycle.push_back(static_cast<std::uint8_t>(v));
  Bytes long_run = repeat(300, 0x09);
  long_run.push_back(0x41);
  struct Case {
    const char* what;
    Bytes chunk;
    Bytes block;  // empty: only the size and marker are checked
    std::uint16_t size;
    std::uint8_t marker;
  };
  const std::vector<Case> cases{
      {"marker is the smallest value that does not occur",
       {0x41, 0x41, 0x07, 0x07, 0x07, 0x07, 0x07, 0x00},
       {0x0B, 0x00, 0x08, 0x00, 0x01, 0x41, 0x41, 0x01, 0x05, 0x07, 0x00},
       11,
       0x01},
      {"one long run of 8,192",
       repeat(8192, 0xAA),
       {0x0A, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x20, 0xAA},
       10,
       0x00},
      {"all counts equal: marker 0, each 0 written as a run of one", cycle, {}, 8261, 0x00},
      {"three equal bytes stay literal, four become a run",
       {0x05, 0x05, 0x05, 0x06, 0x06, 0x06, 0x06},
       {0x0B, 0x00, 0x07, 0x00, 0x00, 0x05, 0x05, 0x05, 0x00, 0x04, 0x06},
       11,
       0x00},
      {"a run of 300 takes the 16-bit count",
       long_run,
       {0x0B, 0x00, 0x2D, 0x01, 0x00, 0x00, 0x00, 0x2C, 0x01, 0x09, 0x41},
       11,
       0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes block = packed(c.chunk);
    ASSERT_GE(block.size(), 5u);
    EXPECT_EQ(block.size(), c.size);
    EXPECT_EQ(block[0] | (block[1] << 8), c.size);
    EXPECT_EQ(block[2] | (block[3] << 8), c.chunk.size());
    EXPECT_EQ(block[4], c.marker);
    if (!c.block.empty()) {
      EXPECT_EQ(block, c.block);
    }
  }
}

// The packer skips ahead over bytes it copies as they are, eight positions at a time;
// chunks where a marker byte or four equal bytes fall at every offset of those eight,
// and near the chunk's end where the scan goes byte by byte, give the plain form's block.
TEST(VendalWriter, PackedBlocksMatchThePlainForm) {
  std::mt19937 bits(77);
  struct Case {
    const char* what;
    std::uint16_t n;
    unsigned values;  // bytes drawn from 0 to values - 1
    unsigned longest_run;
  };
  const std::vector<Case> cases{
      {"single bytes", 1, 256, 1},
      {"short chunks of two values", 11, 2, 5},
      {"few values, short runs", 8192, 3, 4},
      {"many values, runs of one to five", 8192, 40, 5},
      {"every value, mostly single bytes", 8192, 256, 2},
      {"odd length, long runs", 5001, 6, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int trial = 0; trial < 20; ++trial) {
      const auto n = static_cast<std::uint16_t>(c.n <= 11 ? 1 + bits() % c.n : c.n - trial);
      Bytes chunk;
      while (chunk.size() < n) {
        const auto v = static_cast<std::uint8_t>(bits() % c.values);
        chunk.insert(chunk.end(),
                     std::min<std::size_t>(1 + bits() % c.longest_run, n - chunk.size()), v);
      }
      ASSERT_EQ(packed(chunk), kelvat_reference::pack_block(chunk.data(), n)) << "trial " << trial;
    }
  }
}

// The marker: the smallest value among those that occur least.
TEST(VendalWriter, MarkerChoice) {
  Bytes all;
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<std::uint8_t>(v));
  Bytes twice = all;
  twice.insert(twice.end(), all.begin(), all.end());
  twice[10] = 7;  // 10 now occurs once, 7 three times
  EXPECT_EQ(kelvat::choose_run_marker(all.data(), 256), 0);
  EXPECT_EQ(kelvat::choose_run_marker(twice.data(), 512), 10);
  const Bytes no_zero(5, 3);
  EXPECT_EQ(kelvat::choose_run_marker(no_zero.data(), 5), 0);
  // Tallied eight bytes a load with the rest one by one: every value once, then 0 to
  // 40 more bytes (so that the bytes past the last whole load decide) or a whole
  // chunk, drawn from few values or from all, against a plain count.
  std::mt19937 bits(5);
  for (const unsigned values : {3u, 256u}) {
    for (unsigned extra = 0; extra <= 41; ++extra) {
      Bytes chunk = all;
      std::shuffle(chunk.begin(), chunk.end(), bits);
      const unsigned more = extra <= 40 ? extra : 8192 - 256;
      for (unsigned k = 0; k < more; ++k)
        chunk.push_back(static_cast<std::uint8_t>(bits() % values));
      std::array<unsigned, 256> counts{};
      for (const std::uint8_t b : chunk) ++counts[b];
      const auto least = static_cast<std::uint8_t>(std::min_element(counts.begin(), counts.end()) -
                                                   counts.begin());
      ASSERT_EQ(kelvat::choose_run_marker(chunk.data(), static_cast<std::uint16_t>(chunk.size())),
                least)
          << values << " values, " << chunk.size() << " bytes";
    }
  }
}

struct Written {
  std::uint16_t status;
  std::string file;
};

// Writes a picture of the given layout, its planes filled by fill(plane, byte), with
// a palette block of the given kind (0: none), in mode letter `mode`.
template <typename Fill>
Written write_picture(std::uint16_t width, std::uint16_t height, std::uint8_t bits,
                      std::uint8_t extra, std::uint8_t kind, char mode, Fill fill) {
  test_pc::TestPc pc;
  pc.data = kelvat_unit();
  Written w{};
  EXPECT_EQ(pc.run([&] {
    lib::near_ptr p = lib::picture_create(width, height, bits, extra);
    const lib::Picture pic = lib::picture_at(p);
    const std::uint32_t plane = (std::uint32_t{width} * bits + 7) / 8 * height;
    for (unsigned k = 0; k <= extra; ++k) {
      std::uint8_t* b =
          lib::far_bytes(static_cast<lib::segment_t>(pic.data_seg + k * pic.plane_paras), 0, plane);
      for (std::uint32_t i = 0; i < plane; ++i) b[i] = fill(k, i);
    }
    lib::near_ptr palette = 0;
    if (kind != 0) {
      palette = lib::near_alloc(769);
      lib::set_near_byte(palette, kind);
      lib::default_palette_256(lib::palette_payload(palette));
      lib::picture_at(p).palette_info = palette;
    }
    test_pc::NearString name("out.pic");
    const std::uint16_t h = lib::file_open(name, "wb");
    kelvat::save_mode_letter() = static_cast<std::uint8_t>(mode);
    w.status = kelvat::write_vendal(h, p);
    lib::file_close(h);
  }),
            0);
  w.file = pc.dir.read("out.pic");
  return w;
}

std::uint16_t word_at(const std::string& s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8);
}

// Walks the blocks after the block count; their unpacked sizes in order.
std::vector<std::uint16_t> unpacked_sizes(const std::string& file, std::size_t count_at) {
  std::vector<std::uint16_t> sizes;
  std::size_t at = count_at + 2;
  for (std::uint16_t b = 0; b < word_at(file, count_at) && at + 5 <= file.size(); ++b) {
    sizes.push_back(word_at(file, at + 2));
    at += word_at(file, at);
  }
  EXPECT_EQ(at, file.size());
  return sizes;
}

TEST(VendalWriter, HeaderOfA320By200LPicture) {
  const Written w = write_picture(320, 200, 8, 0, lib::palette_kind::rgb256, 'L',
                                  [](unsigned, std::uint32_t i) { return i * 7 % 251; });
  EXPECT_EQ(w.status, kelvat::write_status::ok);
  const std::string header("\x34\x12\x40\x01\xC8\x00\x00\x00\x00\x00\x08\xFF\x4C\x04\x00\x00\x03",
                           17);
  EXPECT_EQ(w.file.substr(0, 17), header);
  EXPECT_EQ(word_at(w.file, 17 + 768), 8);
  EXPECT_EQ(unpacked_sizes(w.file, 17 + 768),
            (std::vector<std::uint16_t>{8192, 8192, 8192, 8192, 8192, 8192, 8192, 6656}));
}

TEST(VendalWriter, PlanarPictureOf640By480) {
  const Written w = write_picture(640, 480, 1, 3, lib::palette_kind::rgb16, 'M',
                                  [](unsigned k, std::uint32_t i) { return (i >> k) & 0xFF; });
  EXPECT_EQ(w.status, kelvat::write_status::ok);
  EXPECT_EQ(static_cast<std::uint8_t>(w.file[10]), 0x31);
  EXPECT_EQ(w.file[12], 'M');
  EXPECT_EQ(word_at(w.file, 13), 5);
  EXPECT_EQ(word_at(w.file, 15), 48);
  EXPECT_EQ(word_at(w.file, 17 + 48), 20);
  std::vector<std::uint16_t> expected;
  for (int plane = 0; plane < 4; ++plane)
    for (std::uint16_t n : {8192, 8192, 8192, 8192, 5632}) expected.push_back(n);
  EXPECT_EQ(unpacked_sizes(w.file, 17 + 48), expected);
}

// A plane whose size is not a whole number of paragraphs: the next plane is taken
// from its own start, not from the bytes after the end of the previous one.
TEST(VendalWriter, PlanesStartOnTheirParagraph) {
  const Written w =
      write_picture(9, 3, 1, 3, 0, 'G', [](unsigned k, std::uint32_t) { return 0x10 * (k + 1); });
  ASSERT_EQ(word_at(w.file, 13), 0);
  ASSERT_EQ(word_at(w.file, 15), 0);
  ASSERT_EQ(word_at(w.file, 17), 4);  // no palette: the block count at offset 17
  std::size_t at = 19;
  for (int k = 0; k < 4; ++k) {
    const std::string block = w.file.substr(at, word_at(w.file, at));
    const auto v = static_cast<char>(0x10 * (k + 1));
    EXPECT_EQ(block.substr(2), std::string("\x06\x00\x00", 3) + std::string(1, '\x00') +
                                   std::string(1, '\x06') + std::string(1, v))
        << "plane " << k;
    at += block.size();
  }
}

// A write that fails gives status 1; no far memory for a packing buffer gives 3.
TEST(VendalWriter, Failures) {
  test_pc::TestPc pc;
  pc.data = kelvat_unit();
  pc.dir.write("ro.pic", "");
  std::uint16_t on_read_only = 99, without_memory = 99;
  ASSERT_EQ(pc.run([&] {
    lib::near_ptr p = lib::picture_create(16, 16, 8, 0);
    test_pc::NearString ro("ro.pic");
    const std::uint16_t h = lib::file_open(ro, "rb");
    on_read_only = kelvat::write_vendal(h, p);
    lib::file_close(h);
    lib::segment_t hog = lib::far_alloc(lib::far_largest_free());
    test_pc::NearString name("full.pic");
    const std::uint16_t out = lib::file_open(name, "wb");
    without_memory = kelvat::write_vendal(out, p);
    lib::file_close(out);
    lib::far_release(hog);
    EXPECT_TRUE(heap_check::memory_intact(lib::pc(), {lib::picture_at(p).data_seg}));
  }),
            0);
  EXPECT_EQ(on_read_only, kelvat::write_status::write_failed);
  EXPECT_EQ(without_memory, kelvat::write_status::no_memory);
  const std::string full = pc.dir.read("full.pic");
  EXPECT_EQ(full.size(), 19u);  // header and a block count still 0
  EXPECT_EQ(word_at(full, 17), 0);
}

}  // namespace
