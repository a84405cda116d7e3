#include "kelvat/targa_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kelvat/kelvat_data.h"
#include "kelvat/kelvat_driver.h"
#include "lib/files/handles.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "platform/host_notes.h"
#include "samples/sample_targa.h"
#include "tests/kelvat/pipeline_reference.h"
#include "tests/support/heap_check.h"
#include "tests/support/test_pc.h"

namespace {

using sample_targa::rgb;
using sample_targa::targa_file;

lib::ProgramData kelvat_unit() { return lib::ProgramData{{kelvat::kelvat_data.image()}}; }

// A counter is two bytes, so colour 0x7FFF sits at offset 0xFFFE, the last word of the 64K
// segment. The cast drops bit 15 of the colour: 0x8000 reads the same counter as 0.
std::uint16_t counter(lib::segment_t table, std::uint16_t colour) {
  return lib::pc().mem.read16(table, static_cast<std::uint16_t>(2 * colour));
}

// Counts the named sources into a fresh table and hands back the counters of the
// colours asked for, and what count_present_colours said.
struct Counted {
  int exit_code;
  // In the order of the colours asked for, so it can be compared directly with a list written in
  // that order.
  std::vector<std::uint16_t> counts;
  std::uint16_t present = 0;
};
// The results are gathered through a reference to out, so the caller can read them once the run
// has ended. Each colour passed in must occur in the sources, because its presence flag is
// expected to be 1; a case that expects a refusal passes none.
Counted count_sources(test_pc::TestPc& pc, const std::vector<std::string>& names,
                      const std::vector<std::uint16_t>& colours) {
  pc.data = kelvat_unit();
  Counted out{};
  out.exit_code = pc.run([&] {
    lib::handle_mode()[1] = lib::handle_kind::binary;  // as kelvat_main has it
    // Allocated in paragraphs of 16 bytes. The table must be cleared once before the first source
    // and not between sources, as the counts add up over all of them.
    const lib::segment_t table = lib::far_alloc(kelvat::frequency_table_paras);
    kelvat::clear_frequency_table(table);
    for (const std::string& n : names) kelvat::count_source(table, test_pc::NearString(n));
    for (std::uint16_t c : colours) out.counts.push_back(counter(table, c));
    // One flag byte for each of the 32,768 colours that remain when bit 15 is left out.
    const lib::near_ptr flags = lib::near_alloc(32768);
    out.present = kelvat::count_present_colours(table, flags);
    for (std::uint16_t c : colours)
      EXPECT_EQ(lib::near_byte(static_cast<lib::near_ptr>(flags + c)), 1);
  });
  return out;
}

formats::TargaHeader header_2x1() { return formats::targa_header_for(2, 1); }

// What the first pass does with each kind of header and file: counted, or refused
// with a message naming the file before anything is written.
TEST(TargaInput, HeaderChecks) {
  const std::string two_pixels = sample_targa::pixel_bytes({rgb(1, 2, 3), rgb(1, 2, 3)});
  struct Case {
    const char* what;
    std::string file;
    int exit_code;
    std::string console;
    std::string notes = "";  // standard error
  };
  auto with = [&](auto change, const std::string& between = "", std::string pixels = "") {
    formats::TargaHeader h = header_2x1();
    change(h);
    return sample_targa::header_bytes(h) + between + (pixels.empty() ? two_pixels : pixels);
  };
  const std::string refused = " a.tga,\r\n\r\na.tga";
  // After a refused type: a command for each tool, as checked against it (the interop
  // tests run them), one note line each.
  const std::string commands =
      "  `convert in.png -orient TopLeft -type TrueColor -compress none out.tga` "
      "(ImageMagick; without -orient TopLeft ImageMagick 6 stores the rows top first under a "
      "bottom-left origin, and the picture comes out upside down)\n"
      "  `gm convert in.png -type TrueColor out.tga` (GraphicsMagick)\n"
      "  `pngtopam in.png | pamtotga -rgb -norle > out.tga` (netpbm)\n"
      "  `ffmpeg -i in.png -pix_fmt bgr24 -rle 0 out.tga` (ffmpeg; without -rle 0 it "
      "packs the file)\n";
  // Standard error names the file and the reason, /s or not (one line each).
  const std::string damaged =
      "cannot read 'a.tga': damaged: the file ends before all of its pixels are read\n";
  const std::string empty = "cannot read 'a.tga': no pixels: its width or height is 0\n";
  const std::vector<Case> cases{
      {"plain", targa_file(2, 1, {rgb(1, 2, 3), rgb(1, 2, 3)}), 0, " a.tga,"},
      {"image id of 5 bytes skipped", with([](auto& h) { h.id_length = 5; }, "IMAGE"), 0,
       " a.tga,"},
      {"24-bit colour map of 256 entries skipped",
       with(
           [](auto& h) {
             h.colour_map_type = 1;
             h.colour_map_length = 256;
             h.colour_map_entry_bits = 24;
           },
           std::string(768, '\x55')),
       0, " a.tga,"},
      {"run-length type 10", with([](auto& h) { h.image_type = 10; }), 1,
       refused + "is not a TARGA or ICB 16 bit uncompressed file.\r\n",
       "a.tga: image type 10 (run-length packed) is not read, only uncompressed true colour "
       "(type 2); each of these writes such a file from a PNG:\n" +
           commands},
      {"colour-mapped type 1", with([](auto& h) { h.image_type = 1; }), 1,
       refused + "is not a TARGA or ICB 16 bit uncompressed file.\r\n",
       "a.tga: image type 1 (colour-mapped) is not read, only uncompressed true colour "
       "(type 2); each of these writes such a file from a PNG:\n" +
           commands},
      {"grey type 3", with([](auto& h) { h.image_type = 3; }), 1,
       refused + "is not a TARGA or ICB 16 bit uncompressed file.\r\n",
       "a.tga: image type 3 (grey) is not read, only uncompressed true colour "
       "(type 2); each of these writes such a file from a PNG:\n" +
           commands},
      {"pixel depth 8", with([](auto& h) { h.pixel_depth = 8; }), 1,
       refused + "is not a TARGA or ICB 16 bit uncompressed file.\r\n",
       "cannot read 'a.tga': pixel depth 8: only 15, 16, 24 and 32 bits a pixel are read\n"},
      {"pixel depth 0", with([](auto& h) { h.pixel_depth = 0; }), 1,
       refused + "is not a TARGA or ICB 16 bit uncompressed file.\r\n",
       "cannot read 'a.tga': pixel depth 0: only 15, 16, 24 and 32 bits a pixel are read\n"},
      {"pixel depth 48", with([](auto& h) { h.pixel_depth = 48; }), 1,
       refused + "is not a TARGA or ICB 16 bit uncompressed file.\r\n",
       "cannot read 'a.tga': pixel depth 48: only 15, 16, 24 and 32 bits a pixel are read\n"},
      {"pixel depth 15", with([](auto& h) { h.pixel_depth = 15; }), 0, " a.tga,"},
      {"24-bit pixels cut short", with([](auto& h) { h.pixel_depth = 24; }), 1,
       refused + " is damaged: the file ends before all of its pixels are read.\r\n", damaged},
      {"width 0", with([](auto& h) { h.width = 0; }, "", ""), 1,
       refused + " has no pixels: its width or height is 0.\r\n", empty},
      {"height 0", with([](auto& h) { h.height = 0; }), 1,
       refused + " has no pixels: its width or height is 0.\r\n", empty},
      {"header cut short", targa_file(2, 1, {}).substr(0, 12), 1,
       refused + " is damaged: the file ends before all of its pixels are read.\r\n", damaged},
      {"last pixel missing", targa_file(2, 1, {rgb(1, 2, 3)}), 1,
       refused + " is damaged: the file ends before all of its pixels are read.\r\n", damaged},
      {"image id missing", with([](auto& h) { h.id_length = 5; }, "", "\x01"), 1,
       refused + " is damaged: the file ends before all of its pixels are read.\r\n", damaged},
      {"colour map cut short",
       with(
           [](auto& h) {
             h.colour_map_type = 1;
             h.colour_map_length = 4;
             h.colour_map_entry_bits = 16;
           },
           "1234"),
       1, refused + " is damaged: the file ends before all of its pixels are read.\r\n", damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_pc::TestPc pc;
    pc.dir.write("a.tga", c.file);
    platform::HostNoteCapture notes;
    const Counted counted = count_sources(
        pc, {"a.tga"},
        c.exit_code == 0 ? std::vector<std::uint16_t>{rgb(1, 2, 3)} : std::vector<std::uint16_t>{});
    EXPECT_EQ(counted.exit_code, c.exit_code);
    EXPECT_EQ(pc.console, c.console);
    EXPECT_EQ(notes.text(), c.notes);
    if (c.exit_code == 0) {
      EXPECT_EQ(counted.counts, std::vector<std::uint16_t>{2});
      EXPECT_EQ(counted.present, 1);
    }
    EXPECT_TRUE(heap_check::mcb_chain_intact(*pc.machine));
  }
}

// Two sources share one table; bit 15 is not part of the colour.
TEST(TargaInput, CountsOverAllSources) {
  test_pc::TestPc pc;
  const std::uint16_t a = rgb(31, 0, 0), b = rgb(0, 31, 0), c = rgb(0, 0, 31), d = rgb(5, 5, 5);
  pc.dir.write("one.tga", targa_file(2, 2, {a, a, b, c}));
  pc.dir.write("two.tga", targa_file(2, 2, {static_cast<std::uint16_t>(a | 0x8000), d, d, d}));
  // The first colour occurs twice in one.tga and once, with bit 15 set, in two.tga, which gives 3.
  // Had bit 15 counted, it would give 2 here and a fifth colour in the total.
  const Counted counted = count_sources(pc, {"one.tga", "two.tga"}, {a, b, c, d});
  EXPECT_EQ(counted.exit_code, 0);
  EXPECT_EQ(counted.counts, (std::vector<std::uint16_t>{3, 1, 1, 3}));
  EXPECT_EQ(counted.present, 4);
  EXPECT_EQ(pc.console, " one.tga, two.tga,");
}

// A counter stops at 65,535: 80,000 pixels of one colour, with 0x8000 and 0x0000
// both black.
TEST(TargaInput, CountersSaturate) {
  test_pc::TestPc pc;
  pc.data = kelvat_unit();
  std::vector<std::uint16_t> seen;
  std::uint16_t present = 0;
  ASSERT_EQ(pc.run([&] {
    const lib::segment_t table = lib::far_alloc(kelvat::frequency_table_paras);
    kelvat::clear_frequency_table(table);
    // A row of 20,000 pixels is 40,000 bytes, which the near heap can hold; four passes over it
    // make the 80,000 pixels.
    const std::uint16_t n = 20000;
    const lib::near_ptr row = lib::near_alloc(2 * n);
    for (std::uint16_t x = 0; x < n; ++x) {
      // Half the words are 0x8000 and half 0, so each form comes to 40,000 in all. The limit is
      // reached because both go to the same counter.
      lib::set_near_word(static_cast<lib::near_ptr>(row + 2 * x), x % 2 ? 0x8000 : 0);
    }
    for (int i = 0; i < 4; ++i) kelvat::count_row(table, row, n);
    lib::set_near_word(row, rgb(1, 1, 1));
    kelvat::count_row(table, row, 1);
    // Beside the full counter, a single later pixel must still count as 1 and the table's last
    // counter must stay 0.
    seen = {counter(table, 0), counter(table, rgb(1, 1, 1)), counter(table, 0x7FFF)};
    // Freed before the flags are allocated: 40,000 and 32,768 bytes together exceed a 64K segment.
    lib::near_free(row);
    present = kelvat::count_present_colours(table, lib::near_alloc(32768));
  }),
            0);
  EXPECT_EQ(seen, (std::vector<std::uint16_t>{65535, 1, 0}));
  EXPECT_EQ(present, 2);
}

// Counting, which takes the row in four stretches side by side, leaves every counter
// as the one-pixel-at-a-time form does: every width up to 40 and a wide one, rows of
// few colours (long repeats) and of many, bit 15 set at random, and counters that
// start near the limit so that some of them saturate within the row.
TEST(TargaInput, CountingMatchesThePlainForm) {
  test_pc::TestPc pc;
  pc.data = kelvat_unit();
  std::vector<std::uint16_t> widths;
  // Covers rows with fewer pixels than stretches, the empty row, and every remainder on division
  // by four; 643 leaves 3.
  for (std::uint16_t n = 0; n <= 40; ++n) widths.push_back(n);
  widths.push_back(643);
  // The fixed seed gives the same rows on every run.
  std::mt19937 bits(77);
  // Stays -1 if the run ends before the comparison starts, so that cannot pass for no differences.
  int differing = -1;
  ASSERT_EQ(pc.run([&] {
    const lib::segment_t fast = lib::far_alloc(kelvat::frequency_table_paras);
    const lib::segment_t plain = lib::far_alloc(kelvat::frequency_table_paras);
    const lib::near_ptr row = lib::near_alloc(2 * 643);
    differing = 0;
    for (const std::uint16_t n : widths) {
      // With 40,000, draws from 32,768 up lose their bit 15 below and fold onto colours 0 to
      // 7,231.
      for (const std::uint16_t colours : {std::uint16_t{3}, std::uint16_t{40000}}) {
        kelvat::clear_frequency_table(fast);
        for (std::uint16_t c = 0; c < 8; ++c) {
          // Colour 0 starts full at 65,535 and colour 7 at 65,528, so they reach the limit after 0
          // to 7 more pixels.
          kelvat_reference::set_counter(fast, c, static_cast<std::uint16_t>(65535 - c));
        }
        // Both tables must start out identical, byte for byte, or the comparison after the passes
        // would mean nothing.
        std::copy_n(lib::far_bytes(fast, 0, 0x10000), 0x10000, lib::far_bytes(plain, 0, 0x10000));
        // The tables are not cleared between passes, so each new row adds to counters the earlier
        // ones have raised.
        for (int pass = 0; pass < 3; ++pass) {
          for (std::uint16_t x = 0; x < n; ++x) {
            const auto c = static_cast<std::uint16_t>(bits() % colours);
            lib::set_near_word(static_cast<lib::near_ptr>(row + 2 * x),
                               static_cast<std::uint16_t>((c & 0x7FFF) | (bits() % 2) << 15));
          }
          kelvat::count_row(fast, row, n);
          kelvat_reference::count_row(plain, row, n);
        }
        // Compares all 65,536 bytes, so a write to the counter of a colour not in the row shows as
        // well.
        if (!std::equal(lib::far_bytes(fast, 0, 0x10000),
                        lib::far_bytes(fast, 0, 0x10000) + 0x10000,
                        lib::far_bytes(plain, 0, 0x10000))) {
          ++differing;
        }
      }
    }
  }),
            0);
  EXPECT_EQ(differing, 0);
}

// A name without '.' in its file-name part tries ".icb" then ".tga"; a name with one
// is opened as typed only; a '.' in a directory name does not count.
TEST(TargaInput, OpensUnderTheExtensionRule) {
  const std::string file = targa_file(1, 1, {rgb(2, 2, 2)});
  struct Case {
    std::vector<std::string> files;
    std::string typed;
    int exit_code;
    std::string console;
  };
  // With both files there, ".icb" wins. A bare "pic" on disk is not found, since a name without an
  // extension is not tried as typed. In the last case the console keeps the backslash as typed,
  // though the file was written with a slash.
  const std::vector<Case> cases{
      {{"pic.icb", "pic.tga"}, "pic", 0, " pic.icb,"},
      {{"pic.tga"}, "pic", 0, " pic.tga,"},
      {{"pic"}, "pic", 1, "Cannot open input file"},
      {{"pic.icb"}, "pic.tga", 1, "Cannot open input file"},
      {{"d.x/pic.tga"}, "d.x/pic", 0, " d.x/pic.tga,"},
      {{"d.x/pic.tga"}, "d.x\\pic", 0, " d.x\\pic.tga,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    test_pc::TestPc pc;
    std::filesystem::create_directories(pc.dir.file("d.x"));
    for (const std::string& f : c.files) pc.dir.write(f, file);
    const Counted counted = count_sources(pc, {c.typed}, {});
    EXPECT_EQ(counted.exit_code, c.exit_code);
    EXPECT_EQ(pc.console, c.console);
  }
}

// A row wider than the near heap can give fails as a memory shortage with the true
// size, not with a wrapped one (68,000 bytes would wrap to 2,464, which fits). The
// figure of bytes free is the one the 16-bit form has always shown.
TEST(TargaInput, TooWideRowIsAMemoryFailureWithTheTrueSize) {
  struct Case {
    std::uint8_t depth;
    std::uint16_t width;
    std::string message;
  };
  // The size is width times bytes a pixel: 22,000 at 3 bytes is 66,000, which would wrap to 464,
  // and 80,000 would wrap to 14,464. The last case, 60,000, fits in 16 bits and fails simply
  // because it is more than what is free.
  const std::vector<Case> cases{
      {16, 40000,
       "Internal Memory allocation overflow, 80000 bytes requested,  45884 bytes free\r\n\r\n"},
      {32, 17000,
       "Internal Memory allocation overflow, 68000 bytes requested,  45884 bytes free\r\n\r\n"},
      {24, 22000,
       "Internal Memory allocation overflow, 66000 bytes requested,  45884 bytes free\r\n\r\n"},
      {32, 15000,
       "Internal Memory allocation overflow, 60000 bytes requested,  45896 bytes free\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    test_pc::TestPc pc;
    formats::TargaHeader h = formats::targa_header_for(c.width, 1);
    h.pixel_depth = c.depth;
    // The file holds a header and no pixels, so the expected message also shows that the row is
    // allocated before missing pixels are noticed.
    pc.dir.write("wide.tga", sample_targa::header_bytes(h));
    pc.data = kelvat::program_data();  // the whole program: its figure of bytes free
    EXPECT_EQ(pc.run_main(kelvat::kelvat_main, {"wide.tga"}), 1);
    EXPECT_EQ(pc.console, "KELVAT 1.0\r\ngenerating frequency table wide.tga," + c.message);
    EXPECT_TRUE(heap_check::near_heap_intact(*pc.machine));
  }
}

// Each 8-bit component of a 24- or 32-bit pixel (blue, green, red, then a byte that is
// not looked at) becomes 5 bits as a 6-bit palette entry of that colour would in
// ZORVEL: (c >> 2), then (c6 + 1) / 2, at most 31.
TEST(TargaInput, TrueColourComponentsRoundAsPaletteEntries) {
  struct Edge {
    std::uint8_t eight, five;
  };
  // Values on both sides of a step: 131 gives 32, then 33 / 2 = 16, while 132 gives 33, then 34 /
  // 2 = 17. 255 gives 63, then 64 / 2 = 32, which is held to 31.
  const std::vector<Edge> edges{{0, 0},    {3, 0},    {4, 1},    {7, 1},    {8, 1},
                                {11, 1},   {12, 2},   {124, 16}, {131, 16}, {132, 17},
                                {243, 30}, {244, 31}, {252, 31}, {255, 31}};
  for (const std::uint8_t depth : {std::uint8_t{24}, std::uint8_t{32}}) {
    // Widened to int because a std::uint8_t would be printed as a character.
    SCOPED_TRACE(int{depth});
    const auto n = static_cast<std::uint16_t>(edges.size());
    formats::TargaHeader h = formats::targa_header_for(n, 2);
    h.pixel_depth = depth;
    std::string file = sample_targa::header_bytes(h);
    // Keyed by the rounded colour, so pixels that round to the same colour add up in one entry.
    std::map<std::uint16_t, std::uint16_t> expected;
    for (unsigned y = 0; y < 2; ++y)
      for (unsigned x = 0; x < n; ++x) {
        // Each component meets every edge; red, green and blue differ in each pixel.
        const Edge b = edges[x], g = edges[(x + 3 + y) % n], r = edges[(x + 7 + 2 * y) % n];
        file += static_cast<char>(b.eight);
        file += static_cast<char>(g.eight);
        file += static_cast<char>(r.eight);
        // Differs from pixel to pixel, so a reader that let it into the colour would miss the
        // expected counts.
        if (depth == 32) file += static_cast<char>(0xF0 + x);
        ++expected[rgb(r.five, g.five, b.five)];
      }
    test_pc::TestPc pc;
    pc.dir.write("a.tga", file);
    std::vector<std::uint16_t> colours, counts;
    // Splits the map into two lists in the same order, so that counts[i] belongs to colours[i].
    for (const auto& [colour, count] : expected) {
      colours.push_back(colour);
      counts.push_back(count);
    }
    const Counted counted = count_sources(pc, {"a.tga"}, colours);
    EXPECT_EQ(counted.exit_code, 0) << pc.console;
    EXPECT_EQ(counted.counts, counts);
    // The counts cover the expected colours; this total shows that no other colour was counted.
    EXPECT_EQ(counted.present, expected.size());
  }
}

// No such file is written, yet the message is about the length, so the name is refused before any
// attempt to open it. The console also lacks the usual announcement of the name with a comma.
TEST(TargaInput, OverlongNameIsRefused) {
  test_pc::TestPc pc;
  const std::string name(60, 'n');
  const Counted counted = count_sources(pc, {name}, {});
  EXPECT_EQ(counted.exit_code, 1);
  EXPECT_EQ(pc.console, "\r\n\r\n" + name + " is too long a file name.\r\n");
}

}  // namespace
