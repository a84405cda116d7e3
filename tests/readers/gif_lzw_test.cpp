// The GIF LZW decoder on its own: code streams made by hand where a single code
// matters (KwKwK, the width change, clear codes, bad codes), the sample encoder's
// streams where whole images must come back, row order with and without interlace,
// what a short or damaged stream leaves, and the work block's life.
#include "readers/gif_lzw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/memory_check.h"
#include "lib/memory/near_heap.h"
#include "lib/picture/picture.h"
#include "lib/start/notes.h"
#include "readers/reader_data.h"
#include "samples/sample_gif.h"
#include "tests/support/test_pc.h"

namespace {

using sample_gif::Bytes;
using sample_gif::CodeWriter;

struct Decoded {
  readers::GifResult result{};
  std::uint16_t rows_missing = 0;  // what the decoder counts after a success
  Bytes rows;             // the picture's rows from the top image row down, width bytes each
  std::size_t reads = 0;  // DOS reads on the file
  bool memory_restored = false;
  std::string detail;  // what the decoder kept for the note on a refusal
};

struct DecodeCase {
  std::uint16_t width, height;
  bool interlaced = false;
  std::uint8_t offset = 0;
  std::uint16_t leave_far_paras = 0;  // when not 0: only this much far memory is left
};

// The decoder on a file that holds `data` (the minimum code size byte and the
// sub-blocks), into a fresh picture of the case's size in RAM full of 0xA5.
Decoded decode(const Bytes& data, const DecodeCase& c) {
  Decoded d;
  test_pc::TestPc pc;
  pc.profile.memory_fill = 0xA5;
  pc.profile.record_dos_calls = true;
  pc.data = lib::ProgramData{{readers::readers_data.image()}};
  pc.dir.write("in.dat", std::string(data.begin(), data.end()));
  pc.run([&] {
    const test_pc::NearString name("in.dat");
    lib::far_free(lib::far_alloc(1));
    lib::near_ptr picture = lib::picture_create(c.width, c.height, 8, 0);
    lib::segment_t held = 0;
    if (c.leave_far_paras != 0)
      held =
          lib::far_alloc(static_cast<std::uint16_t>(lib::far_largest_free() - c.leave_far_paras));
    const std::uint16_t near_before = lib::near_bytes_free();
    const std::uint16_t far_before = lib::far_largest_free();
    const std::uint16_t handle = lib::file_open(name, "rb");
    ASSERT_NE(handle, 0);
    const std::size_t calls_before = lib::pc().dos_calls().size();
    const readers::GifDecoded decoded =
        readers::gif_decode_image(handle, picture, c.width, c.height, c.interlaced, c.offset);
    d.result = decoded.result;
    d.rows_missing = decoded.rows_missing;
    d.detail = lib::take_load_detail();
    const auto& calls = lib::pc().dos_calls();
    for (std::size_t i = calls_before; i < calls.size(); ++i)
      if (calls[i].function == platform::DosFunction::read && calls[i].bx == handle) ++d.reads;
    lib::file_close(handle);
    const lib::Picture& p = lib::picture_at(picture);
    for (std::uint32_t r = 0; r < c.height; ++r) {
      const std::uint32_t memory_row = c.height - 1u - r;
      const lib::segment_t seg =
          static_cast<lib::segment_t>(p.data_seg + memory_row * c.width / 16);
      const std::uint8_t* b =
          lib::far_bytes(seg, static_cast<std::uint16_t>(memory_row * c.width % 16), c.width);
      d.rows.insert(d.rows.end(), b, b + c.width);
    }
    lib::segment_t blocks[] = {held, p.data_seg};
    d.memory_restored =
        !lib::first_memory_violation(lib::pc(), {held ? blocks : blocks + 1, held ? 2u : 1u}) &&
        lib::near_bytes_free() == near_before && lib::far_largest_free() == far_before;
    lib::picture_free(picture);
  });
  return d;
}

Bytes image_data(std::uint8_t min_code_size, const Bytes& codes, std::size_t block_size = 255) {
  Bytes b{min_code_size};
  const Bytes blocks = sample_gif::sub_blocks(codes, block_size);
  b.insert(b.end(), blocks.begin(), blocks.end());
  return b;
}

Bytes hand_codes(std::initializer_list<std::pair<std::uint32_t, unsigned>> codes) {
  CodeWriter w;
  for (const auto& [code, size] : codes) w.put(code, size);
  return w.bytes();
}

Bytes noise(std::size_t n, std::uint32_t seed, unsigned colours) {
  Bytes b(n);
  for (auto& v : b) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>((seed >> 16) % colours);
  }
  return b;
}

// Minimum code size 2: clear 4, end 5, first free code 6. After the root 1, code 6 is
// the code the decoder is about to define (KwKwK): "1" + its first byte. Code 6 once
// more is then "1 1". That second entry (7) brings the next code to 8, so the end
// code is read with 4 bits: a decoder that widened late or early would misread it.
TEST(GifLzw, KwKwKAndTheFirstWidthChange) {
  const Bytes codes = hand_codes({{4, 3}, {1, 3}, {6, 3}, {6, 3}, {5, 4}});
  const Decoded d = decode(image_data(2, codes), {5, 1});
  EXPECT_EQ(d.result, readers::GifResult::ok);
  EXPECT_EQ(d.rows, (Bytes{1, 1, 1, 1, 1}));
}

// Whole images through the sample encoder: code sizes from 3 to 12 bits, the table
// filled and cleared many times, clear codes deferred with a full table (no entry
// may land past code 4,095: it would overwrite the suffixes that later codes need),
// clear codes in the middle and no clear code at the start.
TEST(GifLzw, EncodedImagesComeBack) {
  struct Case {
    const char* what;
    std::uint16_t width, height;
    unsigned colours;
    sample_gif::LzwOptions lzw;
  };
  const Case cases[] = {
      {"2-bit codes from 3 bits", 61, 37, 4, {.min_code_size = 2}},
      {"256 colours, 9 to 12 bits, table refilled", 640, 480, 256, {.min_code_size = 8}},
      {"deferred clear", 400, 300, 256, {.min_code_size = 8, .defer_clear = true}},
      {"deferred clear, few colours", 500, 400, 16, {.min_code_size = 4, .defer_clear = true}},
      {"clear every 100 codes", 200, 100, 32, {.min_code_size = 5, .clear_every = 100}},
      {"no clear code at the start", 90, 40, 8, {.min_code_size = 3, .clear_at_start = false}},
      {"minimum code size 9", 50, 50, 256, {.min_code_size = 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes pixels = noise(std::size_t{c.width} * c.height, c.width, c.colours);
    const Decoded d = decode(image_data(c.lzw.min_code_size, sample_gif::lzw_encode(pixels, c.lzw)),
                             {c.width, c.height});
    EXPECT_EQ(d.result, readers::GifResult::ok);
    EXPECT_TRUE(d.rows == pixels);
    EXPECT_TRUE(d.memory_restored);
  }
}

// The input buffer is refilled across sub-blocks of every size, with a sub-block
// ending exactly at the buffer's end now and then, and a sub-block cut by a refill.
TEST(GifLzw, SubBlockSizesDoNotMatter) {
  const Bytes pixels = noise(320 * 200, 7, 256);
  const Bytes codes = sample_gif::lzw_encode(pixels);
  for (std::size_t block : {1, 2, 3, 4, 5, 8, 13, 64, 127, 128, 200, 254, 255}) {
    SCOPED_TRACE(block);
    const Decoded d = decode(image_data(8, codes, block), {320, 200});
    EXPECT_EQ(d.result, readers::GifResult::ok);
    EXPECT_TRUE(d.rows == pixels);
  }
}

// The file is read in large pieces, not one sub-block (and one size byte) at a time.
TEST(GifLzw, ReadsInLargePieces) {
  const Bytes pixels = noise(320 * 200, 3, 256);
  const Bytes data = image_data(8, sample_gif::lzw_encode(pixels));
  const Decoded d = decode(data, {320, 200});
  ASSERT_EQ(d.result, readers::GifResult::ok);
  // One piece per 8 KB refill, a few smaller ones to fill what the size bytes took.
  EXPECT_LE(d.reads, 1 + 4 * (data.size() / 8000 + 1)) << data.size() << " bytes";
}

// Rows arrive top first and land bottom up; interlaced ones in four passes. Each row
// k of the stream is filled with the value k.
TEST(GifLzw, RowOrder) {
  struct Case {
    std::uint16_t height;
    bool interlaced;
    std::vector<std::uint8_t> image_row_values;  // value found in image row 0, 1, ...
  };
  const Case cases[] = {
      {10, true, {0, 5, 3, 6, 2, 7, 4, 8, 1, 9}},  // rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9
      {5, false, {0, 1, 2, 3, 4}},
      {1, false, {0}},
      {1, true, {0}},  // no pass after the first has a row
      {2, true, {0, 1}},
      {3, true, {0, 2, 1}},
      {4, true, {0, 2, 1, 3}},
      {5, true, {0, 3, 2, 4, 1}},
  };
  const std::uint16_t width = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "height " << c.height << (c.interlaced ? " interlaced" : ""));
    Bytes stream;
    // One row more than the image has: it must be dropped, not written anywhere.
    for (std::uint8_t k = 0; k <= c.height; ++k) stream.insert(stream.end(), width, k);
    const Decoded d = decode(image_data(4, sample_gif::lzw_encode(stream, {.min_code_size = 4})),
                             {width, c.height, c.interlaced});
    EXPECT_EQ(d.result, readers::GifResult::ok);
    Bytes expected;
    for (std::uint8_t v : c.image_row_values) expected.insert(expected.end(), width, v);
    EXPECT_EQ(d.rows, expected);
    EXPECT_TRUE(d.memory_restored);
  }
}

TEST(GifLzw, ColourOffsetWrapsModulo256) {
  // Minimum code size 5 lets a badly formed file name pixel 16 beside a 16-colour map.
  const Bytes stream{15, 16, 0, 3};
  const Decoded d = decode(image_data(5, sample_gif::lzw_encode(stream, {.min_code_size = 5})),
                           {4, 1, false, 240});
  EXPECT_EQ(d.result, readers::GifResult::ok);
  EXPECT_EQ(d.rows, (Bytes{255, 0, 240, 243}));
}

// Image data that stop short leave the rest of the picture as colour 0 (stored with
// the colour offset), never as whatever the far block held before.
TEST(GifLzw, MissingPixelsAreColourZero) {
  struct Case {
    const char* what;
    Bytes data;
    bool interlaced;
  };
  const Bytes five{1, 2, 3, 1, 2};
  const Case cases[] = {
      {"end code after 5 of 12 pixels",
       image_data(2, sample_gif::lzw_encode(five, {.min_code_size = 2})), false},
      {"interlaced, end code after the first pass",
       image_data(2, sample_gif::lzw_encode(five, {.min_code_size = 2})), true},
      {"sub-blocks end without an end code",
       image_data(2, sample_gif::lzw_encode(five, {.min_code_size = 2, .end_code = false})), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = decode(c.data, {4, 3, c.interlaced, 100});
    EXPECT_EQ(d.result, readers::GifResult::ok);
    // Interlaced, 3 rows: pass 1 is image row 0, pass 2 has no row, pass 3 is row 2
    // (where the fifth pixel lands), pass 4 row 1.
    const Bytes expected = c.interlaced
                               ? Bytes{101, 102, 103, 101, 100, 100, 100, 100, 102, 100, 100, 100}
                               : Bytes{101, 102, 103, 101, 102, 100, 100, 100, 100, 100, 100, 100};
    EXPECT_EQ(d.rows, expected);
  }
}

// Streams the decoder cannot follow fail with result 1 and give the work block back.
TEST(GifLzw, BadStreamsFail) {
  const Bytes good = image_data(8, sample_gif::lzw_encode(noise(64 * 64, 1, 256)));
  struct Case {
    const char* what;
    Bytes data;
  };
  const Case cases[] = {
      {"minimum code size 10", Bytes{10, 2, 0x00, 0x00, 0}},
      {"minimum code size 1", Bytes{1, 2, 0x00, 0x00, 0}},
      {"no minimum code size byte", Bytes{}},
      {"cut inside the image data", Bytes(good.begin(), good.begin() + 300)},
      {"cut before the zero-length sub-block", Bytes(good.begin(), good.end() - 1)},
      {"a code beyond the next one",  // after clear and root 1: next is 6, code 7 names nothing
       image_data(2, hand_codes({{4, 3}, {1, 3}, {7, 3}, {5, 3}}))},
      {"a first string that is not a root", image_data(2, hand_codes({{4, 3}, {6, 3}, {5, 3}}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = decode(c.data, {64, 64});
    EXPECT_EQ(d.result, readers::GifResult::bad_data);
    EXPECT_TRUE(d.memory_restored);
  }
  // A bad code size is known before any sub-block is read.
  EXPECT_EQ(decode(Bytes{10, 2, 0x00, 0x00, 0}, {4, 4}).reads, 1u);
}

// A code that stands for no string fails the image, and the decoder says where in the
// image it came, counted from 1 at the top left, for the note beside the refusal. Its
// neighbours that do stand for a string decode and say nothing.
TEST(GifLzw, InvalidCodesSayWhereTheyCame) {
  const std::string damaged = "the image data are damaged ";
  const std::string above = " from the top left: code ";
  struct Case {
    const char* what;
    Bytes codes;
    std::uint8_t min_code_size;
    DecodeCase image;
    std::string detail;  // "" for a stream that decodes
    Bytes rows;          // when it decodes
  };
  const Case cases[] = {
      // Clear 4, root 1 (no entry yet: next is 6), code 7, end: one sub-block 02 CC 0B.
      {"a code above the next code",
       hand_codes({{4, 3}, {1, 3}, {7, 3}, {5, 3}}),
       2,
       {3, 1},
       damaged + "at row 1, column 2" + above + "7 is above the next code, 6",
       {}},
      {"the code equal to the next code",
       hand_codes({{4, 3}, {1, 3}, {6, 3}, {5, 3}}),
       2,
       {3, 1},
       "",
       Bytes{1, 1, 1}},
      {"a first code that is not a root",
       hand_codes({{4, 3}, {6, 3}, {5, 3}}),
       2,
       {3, 1},
       damaged + "at row 1, column 1" + above +
           "6 comes where only a root code (0 to 3) may: at the start of the data or after a "
           "clear code",
       {}},
      // Root 0, then codes 6 to 12, each the next code, give runs of 1 to 8 zeros: the
      // last fills row 1 exactly (36 pixels) with room for a whole word, so the row ends
      // without a move to the next; the code after it comes at row 2, column 1.
      {"at the start of a row",
       hand_codes({{4, 3},
                   {0, 3},
                   {6, 3},
                   {7, 3},
                   {8, 4},
                   {9, 4},
                   {10, 4},
                   {11, 4},
                   {12, 4},
                   {15, 4},
                   {5, 4}}),
       2,
       {36, 2},
       damaged + "at row 2, column 1" + above + "15 is above the next code, 13",
       {}},
      // Interlaced 2 x 5: pass 1 fills image row 0, pass 2 starts at image row 4.
      {"interlaced",
       hand_codes({{8, 4}, {1, 4}, {1, 4}, {13, 4}, {9, 4}}),
       3,
       {2, 5, true},
       damaged + "at row 5, column 1" + above + "13 is above the next code, 11",
       {}},
      {"after the last pixel",
       hand_codes({{8, 4}, {1, 4}, {1, 4}, {13, 4}, {9, 4}}),
       3,
       {2, 1},
       damaged + "after the last pixel: code 13 is above the next code, 11",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = decode(image_data(c.min_code_size, c.codes), c.image);
    EXPECT_EQ(d.result, c.detail.empty() ? readers::GifResult::ok : readers::GifResult::bad_data);
    EXPECT_EQ(d.detail, c.detail);
    if (c.detail.empty()) {
      EXPECT_EQ(d.rows, c.rows);
    }
    EXPECT_TRUE(d.memory_restored);
  }
  // The sub-block of the first case is the one the damaged file carries.
  EXPECT_EQ(image_data(2, cases[0].codes), (Bytes{2, 2, 0xCC, 0x0B, 0}));
}

// With the table full (next code 4,096) and the clear code deferred, every 12-bit code
// stands for a string, 4,095 among them: it is no code above the next one.
TEST(GifLzw, CodeFourThousandNinetyFiveAtAFullTable) {
  // Roots only, each defining the entry after the last, so the table fills after 4,090
  // codes; the decoder's widths are followed code by code, and so are its strings.
  CodeWriter w;
  std::vector<Bytes> strings;
  for (std::uint8_t r = 0; r < 4; ++r) strings.push_back({r});
  strings.resize(6);  // clear and end
  unsigned size = 3;
  Bytes pixels;
  std::uint32_t previous = 0xFFFF;
  auto put = [&](std::uint32_t code) {
    w.put(code, size);
    const Bytes s = strings[code];
    if (previous != 0xFFFF && strings.size() < readers::gif_max_codes) {
      Bytes entry = strings[previous];
      entry.push_back(s[0]);
      strings.push_back(entry);
      if (strings.size() == (1u << size) && size < 12) ++size;
    }
    pixels.insert(pixels.end(), s.begin(), s.end());
    previous = code;
  };
  w.put(4, 3);
  for (std::uint32_t k = 0; k < 4091; ++k) put(k * 7 % 11 % 4);
  ASSERT_EQ(strings.size(), readers::gif_max_codes);
  ASSERT_EQ(size, 12u);
  put(4095);
  put(4095);
  put(2);
  w.put(5, size);
  const Decoded d =
      decode(image_data(2, w.bytes()), {static_cast<std::uint16_t>(pixels.size()), 1});
  EXPECT_EQ(d.result, readers::GifResult::ok);
  EXPECT_EQ(d.detail, "");
  EXPECT_TRUE(d.rows == pixels);
  EXPECT_TRUE(d.memory_restored);
}

TEST(GifLzw, NoFarMemoryForTheWorkBlock) {
  const Bytes data = image_data(2, sample_gif::lzw_encode(Bytes{1, 2}, {.min_code_size = 2}));
  const Decoded d = decode(data, {2, 1, false, 0, 100});
  EXPECT_EQ(d.result, readers::GifResult::no_memory);
  EXPECT_EQ(d.reads, 0u);
  EXPECT_TRUE(d.memory_restored);
}

}  // namespace
