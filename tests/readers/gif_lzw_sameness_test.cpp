// The fast GIF LZW decoder against its plain form (tests/readers/gif_lzw_reference.*):
// on thousands of streams, encoded images and random code sequences alike, whole or
// damaged, both must give the same result, having read the file in the same pieces
// (the same requests, in the same order) up to the same place, and leave the same
// bytes in the whole picture block. After a failure (the reader then frees the
// picture) the fast one may also have written up to 7 bytes behind the last pixel it
// stored, inside that row: it stores strings a word of 8 bytes at a time and lets the
// next string overwrite the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "lib/start/notes.h"
#include "readers/gif_lzw.h"
#include "readers/reader_data.h"
#include "samples/sample_gif.h"
#include "tests/readers/gif_lzw_reference.h"
#include "tests/support/test_pc.h"

namespace {

using sample_gif::Bytes;

struct Case {
  Bytes data;  // the minimum code size byte, then the sub-blocks (or whatever is left)
  std::uint16_t width = 1, height = 1;
  std::uint16_t picture_width = 1;  // the Picture may be wider than the image
  bool interlaced = false;
  std::uint8_t offset = 0;
};

struct Outcome {
  readers::GifResult result{};
  std::uint16_t rows_missing = 0;
  Bytes picture;  // the whole plane
  std::size_t reads = 0;
  std::vector<std::uint16_t> read_sizes;  // what each read asked for, in order
  std::int64_t position = -1;             // the file position afterwards
  std::string detail;                     // where a code that names no string came
};

// Where the fast outcome's picture may differ from the plain one's: nowhere after a
// success, in at most 7 consecutive bytes of one row after a failure.
bool same_outcome(const Outcome& plain, const Outcome& fast, std::uint32_t stride) {
  if (plain.result != fast.result || plain.rows_missing != fast.rows_missing ||
      plain.read_sizes != fast.read_sizes || plain.position != fast.position ||
      plain.detail != fast.detail || plain.picture.size() != fast.picture.size())
    return false;
  std::size_t first = 0;
  while (first < plain.picture.size() && plain.picture[first] == fast.picture[first]) ++first;
  if (first == plain.picture.size()) return true;
  if (plain.result == readers::GifResult::ok) return false;
  std::size_t last = plain.picture.size() - 1;
  while (plain.picture[last] == fast.picture[last]) --last;
  return last - first < 7 && first / stride == last / stride;
}

using Decoder = readers::GifDecoded (*)(std::uint16_t, lib::near_ptr, std::uint16_t, std::uint16_t,
                                        bool, std::uint8_t);

// Runs one decoder on the case's file into a fresh picture whose block first holds
// a pattern of the seed (what an earlier picture left there).
Outcome run_decoder(Decoder decoder, const Case& c, lib::near_ptr name, std::uint32_t seed) {
  Outcome o;
  lib::near_ptr picture = lib::picture_create(c.picture_width, c.height, 8, 0);
  const lib::Picture& p = lib::picture_at(picture);
  const std::uint32_t bytes = std::uint32_t{p.plane_paras} * 16;
  std::uint8_t* plane = lib::far_row(p.data_seg, 0, bytes).bytes.data();
  std::minstd_rand fill(seed);
  for (std::uint32_t i = 0; i < bytes; ++i) plane[i] = static_cast<std::uint8_t>(fill());

  const std::uint16_t handle = lib::file_open(name, "rb");
  const std::size_t calls_before = lib::pc().dos_calls().size();
  const readers::GifDecoded decoded =
      decoder(handle, picture, c.width, c.height, c.interlaced, c.offset);
  o.result = decoded.result;
  o.rows_missing = decoded.rows_missing;
  o.detail = lib::take_load_detail();
  const auto& calls = lib::pc().dos_calls();
  for (std::size_t i = calls_before; i < calls.size(); ++i)
    if (calls[i].function == platform::DosFunction::read && calls[i].bx == handle) {
      ++o.reads;
      o.read_sizes.push_back(calls[i].cx);
    }
  o.position = lib::file_seek(handle, 0, lib::SeekOrigin::current);
  lib::file_close(handle);
  plane = lib::far_row(p.data_seg, 0, bytes).bytes.data();
  o.picture.assign(plane, plane + bytes);
  lib::picture_free(picture);
  return o;
}

// Codes drawn at random but in step with the decoder's table, so that most of them
// name strings: roots, defined codes, the code about to be defined (KwKwK, whose
// chains make strings thousands of bytes long), now and then a clear code, and
// rarely one the decoder cannot follow.
Bytes random_codes(std::mt19937& rng, std::uint32_t min_size, std::size_t count) {
  sample_gif::CodeWriter w;
  const std::uint32_t clear = 1u << min_size;
  std::uint32_t next = clear + 2, size = min_size + 1;
  bool have_previous = false;
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  // Per stream: how often the code about to be defined comes, and whether the other
  // defined codes are the latest ones (whose strings grow by a byte a code).
  const std::uint32_t kwkwk_share = pick(3) == 0 ? 90 + pick(11) : pick(60);  // percent
  const bool recent = pick(3) == 0;
  const std::uint32_t root_share = recent ? 20 : 300;  // per thousand
  if (pick(10) != 0) w.put(clear, size);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t code;
    const std::uint32_t r = pick(1000);
    if (r < 3) {
      code = clear;
    } else if (r < 4) {
      code = pick(1u << size);  // anything at all
    } else if (!have_previous || r < root_share) {
      code = pick(clear);
    } else if (pick(100) < kwkwk_share && next < readers::gif_max_codes) {
      code = next;
    } else if (next == clear + 2) {
      code = pick(clear);
    } else if (recent) {
      code = next - 1 - pick(std::min<std::uint32_t>(8, next - clear - 2));
    } else {
      code = clear + 2 + pick(next - clear - 2);
    }
    w.put(code, size);
    if (code == clear) {
      next = clear + 2;
      size = min_size + 1;
      have_previous = false;
      continue;
    }
    if (code == clear + 1) break;
    if (have_previous && next < readers::gif_max_codes) {
      ++next;
      if (next == (1u << size) && size < 12) ++size;
    }
    have_previous = true;
  }
  if (pick(8) != 0) w.put(clear + 1, size);
  return w.bytes();
}

Bytes pixels_for(std::mt19937& rng, std::size_t n, unsigned colours) {
  Bytes b(n);
  const unsigned run = 1 + rng() % 40;  // long runs make long strings
  std::uint8_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (rng() % run == 0) v = static_cast<std::uint8_t>(rng() % colours);
    b[i] = v;
  }
  return b;
}

Case random_case(std::mt19937& rng) {
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  Case c;
  // Narrow, small, picture-like and very wide (where strings thousands of bytes long
  // fit in one row) images.
  const std::uint32_t shape = pick(5);
  const std::uint32_t widths[5] = {4, 40, 700, 700, 30000};
  const std::uint32_t heights[5] = {60, 60, 60, 12, 2};
  c.width = static_cast<std::uint16_t>(1 + pick(widths[shape]));
  c.height = static_cast<std::uint16_t>(1 + pick(heights[shape]));
  c.picture_width = static_cast<std::uint16_t>(c.width + (pick(4) == 0 ? pick(20) : 0));
  c.interlaced = pick(3) == 0;
  c.offset = pick(2) == 0 ? 0 : static_cast<std::uint8_t>(pick(256));
  const auto min_size = 2 + pick(8);
  const std::size_t pixels = std::size_t{c.width} * c.height;

  Bytes codes;
  if (pick(2) == 0) {
    sample_gif::LzwOptions o;
    o.min_code_size = static_cast<std::uint8_t>(min_size);
    o.clear_at_start = pick(8) != 0;
    o.defer_clear = pick(3) == 0;
    o.clear_every = pick(4) == 0 ? 1 + pick(500) : 0;
    o.end_code = pick(8) != 0;
    // Sometimes fewer or more pixels than the image has.
    const std::size_t n = pick(4) == 0 ? pick(static_cast<std::uint32_t>(2 * pixels + 2)) : pixels;
    codes = sample_gif::lzw_encode(pixels_for(rng, n, 1u << min_size), o);
  } else {
    codes = random_codes(rng, min_size, 1 + pick(pick(2) == 0 ? 200 : 6000));
  }
  c.data = {static_cast<std::uint8_t>(pick(50) == 0 ? pick(12) : min_size)};
  const Bytes blocks = sample_gif::sub_blocks(codes, 1 + pick(255), pick(20) != 0);
  c.data.insert(c.data.end(), blocks.begin(), blocks.end());
  const std::uint32_t damage = pick(10);
  if (damage == 0) {
    c.data.resize(pick(static_cast<std::uint32_t>(c.data.size()) + 1));  // cut short
  } else if (damage == 1) {
    for (std::uint32_t k = 1 + pick(4); k > 0; --k)  // a few bytes changed
      c.data[pick(static_cast<std::uint32_t>(c.data.size()))] = static_cast<std::uint8_t>(rng());
  }
  return c;
}

TEST(GifLzwSameness, FastDecoderMatchesThePlainOne) {
  test_pc::TestPc pc;
  pc.profile.record_dos_calls = true;
  pc.data = lib::ProgramData{{readers::readers_data.image()}};
  std::mt19937 rng(20240607);
  int results[4] = {};
  int placed = 0;  // failures at a code that names no string
  pc.run([&] {
    const test_pc::NearString name("in.gif");
    for (int i = 0; i < 1500; ++i) {
      const Case c = random_case(rng);
      pc.dir.write("in.gif", std::string(c.data.begin(), c.data.end()));
      const auto seed = static_cast<std::uint32_t>(rng());
      const Outcome plain = run_decoder(gif_reference::gif_decode_image_reference, c, name, seed);
      const Outcome fast = run_decoder(readers::gif_decode_image, c, name, seed);
      ASSERT_TRUE(same_outcome(plain, fast, c.picture_width))
          << "case " << i << ": " << c.width << " x " << c.height
          << (c.interlaced ? " interlaced" : "") << ", offset " << int{c.offset} << ", results "
          << static_cast<int>(plain.result) << " and " << static_cast<int>(fast.result)
          << ", reads " << plain.reads << " and " << fast.reads;
      ++results[static_cast<int>(plain.result) & 3];
      if (!plain.detail.empty()) ++placed;
    }
  });
  // The streams must reach both ends: whole images and failures.
  EXPECT_GT(results[static_cast<int>(readers::GifResult::ok)], 300);
  EXPECT_GT(results[static_cast<int>(readers::GifResult::bad_data)], 300);
  EXPECT_GT(placed, 100);
}

}  // namespace
