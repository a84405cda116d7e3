// Every picture KELVAT writes reads back through the Vendal reader to the palette
// index the convert table gives each source pixel, and to the palette block.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelvat/colour_list.h"
#include "kelvat/kelvat_driver.h"
#include "kelvat/palette.h"
#include "lib/files/transfers.h"
#include "lib/picture/picture.h"
#include "readers/reader_data.h"
#include "readers/vendal_reader.h"
#include "samples/sample_targa.h"
#include "tests/kelvat/pipeline_reference.h"
#include "tests/support/test_pc.h"

namespace {

using sample_targa::rgb;

struct Source {
  std::string name;
  std::uint16_t width, height;
  std::vector<std::uint16_t> pixels;
};

struct ReadBack {
  std::uint16_t width = 0, height = 0;
  char mode = 0;
  std::uint8_t kind = 0;
  std::vector<std::uint8_t> payload;
  std::vector<std::uint8_t> indices;  // row-major, row 0 first
};

ReadBack read_back(const std::string& file) {
  test_pc::TestPc pc;
  pc.dir.write("x.pic", file);
  pc.data = lib::ProgramData{{readers::readers_data.image()}};
  ReadBack out;
  EXPECT_EQ(pc.run([&] {
    test_pc::NearString name("x.pic");
    const std::uint16_t h = lib::file_open(name, "rb");
    const lib::near_ptr p = readers::load_vendal(h).picture;
    ASSERT_NE(p, readers::load_failed);
    const lib::Picture pic = lib::picture_at(p);
    out.width = pic.width;
    out.height = pic.height;
    out.mode = file[12];
    ASSERT_NE(pic.palette_info, 0);
    out.kind = lib::near_byte(pic.palette_info);
    const std::uint16_t n = lib::palette_payload_size(out.kind);
    const std::uint8_t* b = lib::near_bytes(lib::palette_payload(pic.palette_info), n);
    out.payload.assign(b, b + n);
    const std::uint32_t row = (std::uint32_t{pic.width} * pic.bits + 7) / 8;
    for (std::uint32_t y = 0; y < pic.height; ++y) {
      for (std::uint32_t x = 0; x < pic.width; ++x) {
        unsigned index = 0;
        for (unsigned k = 0; k <= pic.extra_planes; ++k) {
          const std::uint32_t at = std::uint32_t{pic.data_seg + k * pic.plane_paras} * 16 + y * row;
          const auto seg = static_cast<lib::segment_t>(at / 16);
          const auto off = static_cast<std::uint16_t>(at % 16);
          if (pic.bits == 8) {
            index = lib::far_peek_byte(seg, static_cast<std::uint16_t>(off + x));
          } else {
            const std::uint8_t byte =
                lib::far_peek_byte(seg, static_cast<std::uint16_t>(off + x / 8));
            index |= ((byte >> (7 - x % 8)) & 1u) << k;
          }
        }
        out.indices.push_back(static_cast<std::uint8_t>(index));
      }
    }
  }),
            0);
  return out;
}

// The colour a palette index shows, as a 15-bit colour.
std::uint16_t shown(const ReadBack& r, unsigned index) {
  if (r.kind == lib::palette_kind::ega) return kelvat::ega_colours.at(r.payload.at(index));
  return rgb(r.payload.at(3 * index) / 2, r.payload.at(3 * index + 1) / 2,
             r.payload.at(3 * index + 2) / 2);
}

// Runs KELVAT over the sources with the switches and checks every file written: its
// palette holds the chosen colours at begin..begin+count-1, in brightness order, with
// every component 0 to 63 and each G register 0 to 63; each pixel's index is the one
// the convert table's search over those colours gives.
void check_round_trip(const std::vector<Source>& sources, const std::vector<std::string>& switches,
                      unsigned begin, unsigned count, bool exact) {
  test_pc::TestPc pc;
  std::vector<std::string> words = switches;
  for (const Source& s : sources) {
    pc.dir.write(s.name + ".tga", sample_targa::targa_file(s.width, s.height, s.pixels));
    words.push_back(s.name);
  }
  pc.data = kelvat::program_data();
  ASSERT_EQ(pc.run_main(kelvat::kelvat_main, words), 0) << pc.console;
  std::vector<std::uint8_t> first_palette;
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    const ReadBack r = read_back(pc.dir.read(s.name + ".pic"));
    ASSERT_EQ(r.width, s.width);
    ASSERT_EQ(r.height, s.height);
    if (first_palette.empty()) first_palette = r.payload;
    EXPECT_EQ(r.payload, first_palette);  // one palette for all sources
    for (std::uint8_t v : r.payload) ASSERT_LE(v, 63);
    std::vector<std::uint16_t> chosen;
    for (unsigned i = 0; i < count; ++i) chosen.push_back(shown(r, begin + i));
    for (unsigned i = 1; i < count; ++i) {
      ASSERT_LE(kelvat::colour_key(chosen[i - 1]), kelvat::colour_key(chosen[i])) << i;
    }
    for (std::size_t p = 0; p < s.pixels.size(); ++p) {
      const std::uint16_t c = s.pixels[p] & 0x7FFF;
      const auto found = kelvat_reference::nearest_colour_search(c, chosen.data(), count);
      ASSERT_EQ(r.indices[p], begin + found.index) << "pixel " << p;
      if (exact) {
        ASSERT_EQ(shown(r, r.indices[p]), c) << "pixel " << p;
      }
    }
  }
}

Source drawn(const std::string& name, std::uint16_t w, std::uint16_t h, auto f) {
  Source s{name, w, h, {}};
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) s.pixels.push_back(static_cast<std::uint16_t>(f(x, y)));
  return s;
}

Source gradient(const std::string& name, std::uint16_t w = 61, std::uint16_t h = 37) {
  return drawn(name, w, h, [w, h](unsigned x, unsigned y) {
    return rgb(x * 31 / (w - 1), y * 31 / (h - 1), (x + y) % 32) | (x % 3 == 0 ? 0x8000 : 0);
  });
}

Source noise(const std::string& name, unsigned seed) {
  return drawn(name, 50, 40, [seed](unsigned x, unsigned y) mutable {
    unsigned v = (x * 73856093u) ^ (y * 19349663u) ^ (seed * 83492791u);
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    return (v ^ (v >> 15)) & 0x7FFF;
  });
}

TEST(RoundTrip, ManyColoursInEachMode) {
  check_round_trip({gradient("g")}, {}, 16, 240, false);
  check_round_trip({gradient("g")}, {"/c:3"}, 16, 240, false);
  check_round_trip({gradient("g")}, {"/v:m"}, 0, 16, false);
  check_round_trip({gradient("g")}, {"/v:g"}, 0, 16, false);
  check_round_trip({gradient("g")}, {"/v:g", "/c:3"}, 0, 16, false);
}

TEST(RoundTrip, SourcesShareOnePalette) {
  check_round_trip({gradient("g"), noise("n1", 1), noise("n2", 2)}, {"/c:2"}, 16, 240, false);
  check_round_trip({noise("n1", 1), gradient("g", 13, 5)}, {"/v:m"}, 0, 16, false);
}

// Fewer colours than palette entries: the chosen colours end at the last index and
// every pixel shows exactly its own colour.
TEST(RoundTrip, FewColoursMapExactly) {
  const Source few = drawn("f", 13, 7, [](unsigned x, unsigned y) { return rgb(x * 2, y * 3, 7); });
  check_round_trip({few}, {"/c:0"}, 256 - 91, 91, true);
  const Source sixteen =
      drawn("s", 8, 4, [](unsigned x, unsigned y) { return rgb(x % 4 * 8, 3, y % 4 * 8); });
  check_round_trip({sixteen}, {"/v:m"}, 0, 16, true);
  // EGA colours only: each one is an exact match in mode G.
  const Source ega = drawn(
      "e", 11, 3, [](unsigned x, unsigned y) { return kelvat::ega_colours[(x + 5 * y) % 10 * 5]; });
  check_round_trip({ega}, {"/v:g"}, 6, 10, true);
  // /v:G then /b:4: four power-on registers, then the chosen colours.
  const Source ega12 =
      drawn("e", 12, 1, [](unsigned x, unsigned) { return kelvat::ega_colours[x * 5]; });
  check_round_trip({ega12}, {"/v:g", "/b:4"}, 4, 12, true);
}

// More than 64 KB of plane, its rows placed by their full offset. (A row much wider
// than 6,000 pixels does not fit the second pass's near heap beside the convert table
// and the palette colours: that is a memory failure, tested with the Targa input.)
TEST(RoundTrip, WideSources) {
  check_round_trip(
      {drawn("w", 4000, 20, [](unsigned x, unsigned y) { return rgb(x % 32, y, x / 300); })}, {},
      16, 240, false);
}

}  // namespace
