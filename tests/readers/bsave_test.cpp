// The BSAVE reader: the screen told by its data size, banks undone into bottom-first
// rows, the paint program's CGA palette, packed screens, and the failures.
#include <gtest/gtest.h>

#include <vector>

#include "readers/bsave_reader.h"
#include "readers/reader_data.h"
#include "samples/sample_bsave.h"
#include "tests/readers/load_helpers.h"

namespace {

using reader_test::Bytes;
using reader_test::load_bytes;
using reader_test::Loaded;
using reader_test::LoadOptions;
using samples::BsaveScreenKind;

// Top-first rows, each different, with no byte equal to the packing marker.
std::vector<Bytes> screen_rows(std::size_t rows, std::size_t row_bytes) {
  std::vector<Bytes> out(rows, Bytes(row_bytes));
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t i = 0; i < row_bytes; ++i)
      out[r][i] = static_cast<std::uint8_t>(((r * 7 + i * 13) % 160) + (i % 9 == 0 ? 0 : 1));
  return out;
}

Loaded load(const Bytes& file, const LoadOptions& options = {}) {
  return load_bytes(file, readers::load_bsave, options);
}

// Picture row m holds screen row height - 1 - m.
void expect_rows(const Loaded& l, const std::vector<Bytes>& rows_top_first) {
  ASSERT_EQ(l.planes.size(), 1u);
  for (std::size_t m = 0; m < l.height; ++m) {
    ASSERT_EQ(reader_test::picture_row(l, 0, m), rows_top_first[l.height - 1 - m]) << "row " << m;
  }
}

TEST(BsaveReader, ScreensByDataSize) {
  const struct {
    const char* what;
    BsaveScreenKind kind;
    std::size_t size;
    std::uint16_t width, height;
    std::uint8_t bits;
    std::uint8_t header_kind;
  } cases[] = {
      {"CGA dump of 16,384 bytes", BsaveScreenKind::cga, 16384, 320, 200, 2, 0xFD},
      {"CGA, smallest size", BsaveScreenKind::cga, 16192, 320, 200, 2, 0xFE},
      {"CGA, largest size", BsaveScreenKind::cga, 16512, 320, 200, 2, 0xFD},
      {"640x350 of 28,000 bytes", BsaveScreenKind::ega_mono, 28000, 640, 350, 1, 0xFD},
      {"640x350, largest size", BsaveScreenKind::ega_mono, 28160, 640, 350, 1, 0xFE},
      {"Hercules of 32,768 bytes", BsaveScreenKind::hercules, 32768, 720, 348, 1, 0xFD},
      {"Hercules, smallest size", BsaveScreenKind::hercules, 32406, 720, 348, 1, 0xFD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto rows = screen_rows(c.height, c.width * c.bits / 8u);
    const Bytes screen = samples::bsave_screen_memory(c.kind, rows, c.size);
    const Loaded l = load(samples::bsave_file(screen, c.header_kind));
    ASSERT_TRUE(l.returned);
    ASSERT_FALSE(l.failed);
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.width, c.width);
    EXPECT_EQ(l.height, c.height);
    EXPECT_EQ(l.bits, c.bits);
    EXPECT_EQ(l.extra_planes, 0);
    EXPECT_FALSE(l.has_palette);
    expect_rows(l, rows);
    EXPECT_TRUE(l.memory_restored) << l.memory_report;
  }
}

// The bank layout itself, from raw offsets rather than through the sample writer.
TEST(BsaveReader, BankOffsets) {
  Bytes cga(16384, 0);
  cga[0] = 1;          // screen row 0
  cga[8192] = 2;       // screen row 1
  cga[80] = 3;         // screen row 2
  cga[8192 + 80] = 4;  // screen row 3
  Loaded l = load(samples::bsave_file(cga));
  ASSERT_FALSE(l.failed);
  EXPECT_EQ(reader_test::picture_row(l, 0, 199)[0], 1);
  EXPECT_EQ(reader_test::picture_row(l, 0, 198)[0], 2);
  EXPECT_EQ(reader_test::picture_row(l, 0, 197)[0], 3);
  EXPECT_EQ(reader_test::picture_row(l, 0, 196)[0], 4);

  Bytes herc(32768, 0);
  herc[8192 + 90] = 5;                // screen row 5
  herc[3 * 8192 + 86 * 90 + 89] = 6;  // screen row 347, its last byte
  l = load(samples::bsave_file(herc));
  ASSERT_FALSE(l.failed);
  EXPECT_EQ(reader_test::picture_row(l, 0, 347 - 5)[0], 5);
  EXPECT_EQ(reader_test::picture_row(l, 0, 0)[89], 6);

  Bytes ega(28000, 0);
  ega[80 * 349] = 7;  // screen row 349, no banks
  l = load(samples::bsave_file(ega));
  ASSERT_FALSE(l.failed);
  EXPECT_EQ(reader_test::picture_row(l, 0, 0)[0], 7);
}

TEST(BsaveReader, PaintProgramSignature) {
  const auto rows = screen_rows(200, 80);
  const struct {
    const char* what;
    bool signature;
    std::uint8_t palette, background;
    std::uint8_t first_byte;  // at offset 8,000
  } cases[] = {
      {"palette 4, background 1", true, 4, 1, 'V'},
      {"out-of-range values kept", true, 9, 33, 'V'},
      {"a 0 byte at 8,000: no signature", false, 4, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes screen = samples::bsave_screen_memory(BsaveScreenKind::cga, rows, 16384);
    samples::put_bsave_signature(screen, c.palette, c.background);
    screen[8000] = c.first_byte;
    const Loaded l = load(samples::bsave_file(screen));
    ASSERT_FALSE(l.failed);
    ASSERT_EQ(l.has_palette, c.signature);
    if (c.signature) {
      ASSERT_GE(l.palette.size(), 3u);
      EXPECT_EQ(l.palette[0], 1);
      EXPECT_EQ(l.palette[1], c.palette);
      EXPECT_EQ(l.palette[2], c.background);
    }
    EXPECT_TRUE(l.memory_restored) << l.memory_report;
  }
  // The signature means nothing on the other screens.
  Bytes herc(32768, 0);
  samples::put_bsave_signature(herc, 4, 1);
  const Loaded l = load(samples::bsave_file(herc));
  ASSERT_FALSE(l.failed);
  EXPECT_FALSE(l.has_palette);
}

TEST(BsaveReader, PackedScreens) {
  const auto rows = screen_rows(200, 80);
  const Bytes screen = samples::bsave_screen_memory(BsaveScreenKind::cga, rows, 16384);
  // total 16,384 in two blocks of 8,192
  Loaded l = load(samples::bsave_packed_file(screen, 8192));
  ASSERT_FALSE(l.failed);
  EXPECT_EQ(l.width, 320);
  expect_rows(l, rows);
  EXPECT_TRUE(l.memory_restored) << l.memory_report;

  // A Hercules screen in blocks of 1,000 bytes: the last block a short one.
  const auto herc_rows = screen_rows(348, 90);
  const Bytes herc = samples::bsave_screen_memory(BsaveScreenKind::hercules, herc_rows, 32768);
  l = load(samples::bsave_packed_file(herc, 1000));
  ASSERT_FALSE(l.failed);
  EXPECT_EQ(l.width, 720);
  expect_rows(l, herc_rows);

  // A block count word above 4,096: one block that starts at the total word. It fits
  // its buffer when it does not pack smaller than it expands.
  Bytes noisy(16384);
  for (std::size_t i = 0; i < noisy.size(); ++i)
    noisy[i] = static_cast<std::uint8_t>((i * 7 + i / 997) % 160);
  Bytes single{0xFD, 0x00, 0xB8, 0, 0, 0, 0};
  samples::append(single, samples::pack_block(noisy, 0xA5));
  ASSERT_GE(single[7] | (single[8] << 8), 16384);
  l = load(single);
  ASSERT_FALSE(l.failed) << l.status;
  for (std::size_t r = 0; r < 200; ++r) {
    const std::size_t at = (r % 2) * 8192 + (r / 2) * 80;
    ASSERT_EQ(reader_test::picture_row(l, 0, 199 - r),
              Bytes(noisy.begin() + at, noisy.begin() + at + 80));
  }
  EXPECT_TRUE(l.memory_restored) << l.memory_report;
}

TEST(BsaveReader, Failures) {
  const auto rows = screen_rows(200, 80);
  const Bytes screen = samples::bsave_screen_memory(BsaveScreenKind::cga, rows, 16384);
  const Bytes packed = samples::bsave_packed_file(screen, 8192);
  Bytes over_total = packed;
  over_total[7] = 0x00;  // total 16,128: the blocks would run past the buffer
  over_total[8] = 0x3F;
  Bytes short_runs = packed;
  short_runs[13] = 0x01;  // the first block announces 8,193 bytes
  short_runs[14] = 0x20;
  // One block from offset 7 that packs smaller than it expands: the buffer sized from
  // its block size cannot take it.
  Bytes single{0xFD, 0x00, 0xB8, 0, 0, 0, 0};
  samples::append(single, samples::pack_block(Bytes(16384, 0x11), 0xA5));
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"header of 6 bytes", {0xFD, 0, 0xB8, 0, 0, 0}},
      {"kind 0xFC",
       [&] {
         Bytes f = samples::bsave_file(screen);
         f[0] = 0xFC;
         return f;
       }()},
      {"size 16,191", samples::bsave_file(Bytes(16191, 1))},
      {"size 16,513", samples::bsave_file(Bytes(16513, 1))},
      {"size 27,999", samples::bsave_file(Bytes(27999, 1))},
      {"size 32,769", samples::bsave_file(Bytes(32769, 1))},
      {"data shorter than the length",
       [&] {
         Bytes f = samples::bsave_file(screen);
         f.pop_back();
         return f;
       }()},
      {"packed, no total", Bytes(packed.begin(), packed.begin() + 8)},
      {"packed, no block count", Bytes(packed.begin(), packed.begin() + 10)},
      {"packed, last block cut", Bytes(packed.begin(), packed.end() - 1)},
      {"packed, blocks past the total", over_total},
      {"packed, runs short of the announced size", short_runs},
      {"one block larger than its buffer", single},
      {"packed, total 0", Bytes{0xFD, 0, 0xB8, 0, 0, 0, 0, 0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded l = load(c.file);
    ASSERT_TRUE(l.returned) << l.console;
    EXPECT_TRUE(l.failed);
    EXPECT_EQ(l.status, 1);
    EXPECT_TRUE(l.memory_restored) << l.memory_report;
  }
}

TEST(BsaveReader, NoMemory) {
  const Bytes file = samples::bsave_file(Bytes(16384, 3));
  // No room for the 1,024-paragraph data buffer: load_status 4, even with the
  // aborting allocators (the buffer is asked for without them).
  LoadOptions options;
  options.leave_far_paras = 900;
  Loaded l = load(file, options);
  ASSERT_TRUE(l.returned) << l.console;
  EXPECT_TRUE(l.failed);
  EXPECT_EQ(l.status, 4);
  EXPECT_TRUE(l.memory_restored) << l.memory_report;

  // Room for the buffer but not for the 1,000-paragraph picture next to it.
  options.leave_far_paras = 1500;
  options.strict_alloc = false;
  l = load(file, options);
  ASSERT_TRUE(l.returned) << l.console;
  EXPECT_TRUE(l.failed);
  EXPECT_EQ(l.status, 3);
  EXPECT_TRUE(l.memory_restored) << l.memory_report;
}

}  // namespace
