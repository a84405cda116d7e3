// ZORVEL on damaged pictures of every format it reads: every truncation, the count,
// size and length fields at their edge values and past the end of the file, runs that
// overrun their planes, GIF code sizes and random codes, PCX lines shorter than the
// width, 256-colour palettes at the end of a PCX, direct colour, pictures without a
// way of colouring, and bytes changed from a fixed seed. Every run ends with 0 or 1 in time and
// leaves the source and at most its one Targa file, whose size agrees with its header.
// The readers run on the same bytes beside it: the program converts exactly what they
// load, at the size they load, and refuses what they refuse, and every load leaves
// memory as it found it.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "readers/load_picture.h"
#include "readers/reader_data.h"
#include "samples/sample_block.h"
#include "samples/sample_bsave.h"
#include "samples/sample_gif.h"
#include "samples/sample_pcx.h"
#include "samples/sample_vendal.h"
#include "tests/readers/load_helpers.h"
#include "tests/sweep/damage.h"
#include "tests/sweep/sweep_checks.h"
#include "zorvel/targa_export.h"
#include "zorvel/zorvel_driver.h"

namespace {

using damage::Bytes;
using damage::Damaged;
using damage::field;
using damage::Field;

const std::vector<std::string> zorvel_failures{"Cannot load picture file",
                                               "Cannot open",
                                               "Cannot create",
                                               "Cannot write",
                                               "overflow",
                                               "too large",
                                               "Not enough memory",
                                               "ABORT:-"};

struct Fixture {
  std::string name;
  Bytes bytes;
  std::vector<Field> fields;
  std::size_t random_from = 0;  // where the seeded changes start (the data, say)
  std::size_t truncation_stride = 1;
  std::size_t random_count = 150;
  bool converts = true;  // whole, the fixture becomes a Targa file (else it is refused)
};

Bytes pattern(std::size_t n, unsigned mod, unsigned run = 6) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i / run * 7 + i % 3) % mod);
  return b;
}

// Fields of one packed Vendal block at `at`: its sizes, and its first run's count.
void block_fields(std::vector<Field>& f, const std::string& name, std::size_t at,
                  std::uint32_t block_size, std::uint32_t unpacked) {
  f.push_back(field(name + " block size", at, 2, {0, 4, 5, block_size + 1, block_size * 4}));
  f.push_back(
      field(name + " unpacked size", at + 2, 2, {unpacked + 1, unpacked * 2, 65520, 65521}));
  f.push_back(field(name + " first run count", at + 6, 1));
}

Fixture vendal_plain_16() {
  samples::VendalSample s;
  s.width = 10;
  s.height = 6;
  s.plane_info = 0x31;  // 1 bit, 4 planes
  s.video_mode = 'M';
  s.palette_type = 5;
  s.palette = pattern(48, 64, 1);
  for (int k = 0; k < 4; ++k) s.planes.push_back(pattern(2 * 6, 256, 1 + k));
  const Bytes file = samples::vendal_file(s);
  return {"vendal_plain_16",
          file,
          {field("magic", 0, 2), field("width", 2, 2, {11, 20, 0x4000}),
           field("height", 4, 2, {7, 12}), field("plane info", 10, 1, {0x01, 0x08, 0x33, 0x71}),
           field("palette flag", 11, 1), field("palette type", 13, 2, {1, 2, 3, 4}),
           field("palette length", 15, 2, {47, 49, 768}), field("block count", 17 + 48, 2, {2})},
          17 + 48 + 2};
}

Fixture vendal_packed_4() {
  samples::VendalSample s;
  s.width = 9;
  s.height = 8;
  s.plane_info = 0x02;  // 2 bits, 1 plane: 3 bytes a row
  s.video_mode = 'A';
  s.palette_type = 1;
  s.palette = {4, 1};
  Bytes plane(24, 0x55);  // a run first, then pattern
  for (std::size_t i = 10; i < plane.size(); ++i) plane[i] = static_cast<std::uint8_t>(i * 37);
  s.planes.push_back(plane);
  s.block_bytes = 16;  // two blocks: 16 + 8
  const Bytes file = samples::vendal_file(s);
  std::vector<Field> f{field("width", 2, 2, {10, 13, 0x4000}), field("height", 4, 2, {9, 16}),
                       field("plane info", 10, 1, {0x01, 0x12, 0x08}),
                       field("palette length", 15, 2, {1, 3}),
                       field("block count", 19, 2, {1, 3, 4096})};
  const std::size_t first = 21;
  const std::uint32_t first_size = damage::get_le(file, first, 2);
  block_fields(f, "first", first, first_size, 16);
  block_fields(f, "second", first + first_size, damage::get_le(file, first + first_size, 2), 8);
  return {"vendal_packed_4", file, f, first};
}

Fixture block_plain_2() {
  samples::BlockSample s{17, 4, 3, 5, 0x01};  // 1 bit: 3 bytes a row
  const Bytes file = samples::block_plain_file(s, pattern(12, 256, 2));
  return {"block_plain_2",
          file,
          {field("total length", 0, 2, {22, 24, 11}), field("width", 2, 2, {16, 25, 0x4000}),
           field("height", 4, 2, {3, 5}), field("plane info", 10, 1, {0x13, 0x33, 0x03, 0x08})},
          11};
}

Fixture block_packed_16() {
  samples::BlockSample s{7, 5, 0, 0, 0x04};  // 4 bits, one plane: 4 bytes a row
  Bytes planes(20, 0x11);
  for (std::size_t i = 8; i < planes.size(); ++i) planes[i] = static_cast<std::uint8_t>(i * 29);
  const Bytes stream = samples::pack_stream(planes, 0xC7);
  const Bytes file = samples::block_packed_file(s, stream);
  return {"block_packed_16",
          file,
          {field("total length", 0, 2, {12, 13}), field("width", 2, 2, {8, 15, 0x4000}),
           field("height", 4, 2, {6, 10}), field("plane info", 11, 1, {0x14, 0x01, 0x08, 0x44}),
           field("first run count", 14, 1)},
          12};
}

Fixture bsave_packed_cga() {
  std::vector<Bytes> rows;
  for (unsigned r = 0; r < 200; ++r) {
    Bytes row(80, 0);
    if (r % 50 == 7) row = pattern(80, 256, 3);
    rows.push_back(row);
  }
  Bytes screen = samples::bsave_screen_memory(samples::BsaveScreenKind::cga, rows);
  samples::put_bsave_signature(screen, 4, 1);
  const Bytes file = samples::bsave_packed_file(screen, 8192);
  std::vector<Field> f{field("length", 5, 2, {16384}), field("total", 7, 2, {16191, 16385, 32768}),
                       field("block count", 9, 2, {1, 3, 4096, 4097})};
  const std::uint32_t first_size = damage::get_le(file, 11, 2);
  f.push_back(field("first block size", 11, 2, {0, 4, 5, first_size + 1}));
  f.push_back(field("first unpacked size", 13, 2, {8193, 16384, 65520}));
  f.push_back(field("first long run count", 11 + 7, 2));
  f.push_back(field("second block size", 11 + first_size, 2, {0, 5, 0x2000}));
  f.push_back(field("second unpacked size", 11 + first_size + 2, 2, {8193, 16384}));
  return {"bsave_packed_cga", file, f, 11};
}

Fixture bsave_plain_mono() {
  std::vector<Bytes> rows;
  for (unsigned r = 0; r < 350; ++r)
    rows.push_back(r % 9 == 0 ? pattern(80, 256, 5) : Bytes(80, 0xF0));
  const Bytes screen = samples::bsave_screen_memory(samples::BsaveScreenKind::ega_mono, rows);
  const Bytes file = samples::bsave_file(screen);
  // 28,007 bytes: cut every 37 bytes (and the whole header), not at every length.
  return {"bsave_plain_mono",
          file,
          {field("length", 5, 2, {27999, 28001, 28160, 28161, 16384})},
          7,
          37,
          60};
}

// A PCX of any layout; with palette_at_end, a 256-colour palette block follows the
// image data. Pictures of 8 bits in several planes take bytes of every value in
// every plane.
Fixture pcx(const std::string& name, std::uint16_t width, std::uint16_t height, std::uint8_t bits,
            std::uint8_t planes, bool palette_at_end = false) {
  sample_pcx::Pcx p;
  p.width = width;
  p.height = height;
  p.bits = bits;
  p.planes = planes;
  p.colour_map = sample_pcx::sample_map();
  p.bytes_per_line = sample_pcx::default_bytes_per_line(width, bits);
  const unsigned colours = 1u << (bits * planes);
  Bytes pixels(std::size_t{width} * height);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>((i / 3 * 5) % colours);
  p.lines = sample_pcx::scan_lines(pixels, width, height, bits, planes, p.bytes_per_line);
  if (bits == 8 && planes > 1) p.lines = pattern(p.lines.size(), 256, 2);
  if (palette_at_end) {
    p.trailer.push_back(0x0C);
    const Bytes entries = pattern(768, 256, 1);
    p.trailer.insert(p.trailer.end(), entries.begin(), entries.end());
  }
  const Bytes file = sample_pcx::encode(p);
  const std::uint32_t row = (std::uint32_t{width} * bits + 7) / 8;
  std::vector<Field> end_fields;
  if (palette_at_end)
    end_fields.push_back(field("palette marker", file.size() - 769, 1, {0x0B, 0x0D, 0x0C}));
  Fixture f{name,
            file,
            {field("version", 1, 1, {0x11, 4, 5}), field("encoding", 2, 1, {2}),
             field("bits", 3, 1, {2, 3, 8, 9}), field("xmin", 4, 2, {width}),
             field("ymin", 6, 2, {height}), field("xmax", 8, 2, {width, 2u * width, 0x4000}),
             field("ymax", 10, 2, {height, 2u * height}), field("planes", 65, 1, {2, 3, 4, 8}),
             field("bytes per line", 66, 2, {row - 1, row + 1, 2u * row, 0x4000}),
             field("first data byte", 128, 1, {0xC0, 0xFF, 0xC1})},
            128};
  f.fields.insert(f.fields.end(), end_fields.begin(), end_fields.end());
  return f;
}

// A Vendal picture of 8 bits in two planes: it loads, and no colour rule covers it.
Fixture vendal_two_planes_of_8() {
  samples::VendalSample s;
  s.width = 6;
  s.height = 3;
  s.plane_info = 0x18;
  s.video_mode = 'L';
  for (int k = 0; k < 2; ++k) s.planes.push_back(pattern(18, 256, 1 + k));
  const Bytes file = samples::vendal_file(s);
  return {"vendal_two_planes_of_8",
          file,
          {field("width", 2, 2, {7, 0x4000}), field("height", 4, 2, {4}),
           field("plane info", 10, 1, {0x08, 0x28, 0x38, 0x48, 0x14, 0x10})},
          17 + 2,
          1,
          150,
          false};
}

// Where the parts of a GIF the sample writer made lie.
struct GifOffsets {
  std::size_t descriptor = 0, min_code_size = 0, first_sub_block = 0;
};
GifOffsets gif_offsets(const Bytes& b) {
  GifOffsets o;
  std::size_t at = 13;
  if (b[10] & 0x80) at += 3u << ((b[10] & 7) + 1);
  while (b[at] == 0x21) {  // extensions: label, then sub-blocks
    at += 2;
    while (b[at] != 0) at += 1 + b[at];
    ++at;
  }
  o.descriptor = at;  // the ',' byte
  at += 10;
  if (b[o.descriptor + 9] & 0x80) at += 3u << ((b[o.descriptor + 9] & 7) + 1);
  o.min_code_size = at;
  o.first_sub_block = at + 1;
  return o;
}

Fixture gif_fixture(const std::string& name, sample_gif::Gif g) {
  const Bytes file = sample_gif::encode(g);
  const GifOffsets o = gif_offsets(file);
  std::vector<std::uint32_t> code_sizes;
  for (std::uint32_t m = 0; m <= 12; ++m) code_sizes.push_back(m);
  return {name,
          file,
          {field("screen flags", 10, 1, {0x87, 0x80, 0x00}),
           field("image width", o.descriptor + 5, 2, {11, 0x4000}),
           field("image height", o.descriptor + 7, 2, {9, 0x4000}),
           field("image flags", o.descriptor + 9, 1, {0x40, 0x87, 0xC7}),
           field("min code size", o.min_code_size, 1, code_sizes),
           field("first sub-block size", o.first_sub_block, 1, {2, 254})},
          o.first_sub_block};
}

Fixture gif_16_global() {
  sample_gif::Gif g;
  g.version = "87a";
  g.global_map = sample_gif::ramp_map(16);
  sample_gif::Image im;
  im.width = 10;
  im.height = 6;
  im.pixels = sample_gif::sample_pixels(10, 6, 3, 16);
  im.lzw.min_code_size = 4;
  im.block_size = 20;  // several sub-blocks
  g.images.push_back(im);
  return gif_fixture("gif_16_global", g);
}

Fixture gif_interlaced_local() {
  sample_gif::Gif g;
  g.global_map = sample_gif::ramp_map(4);
  sample_gif::Image im;
  im.width = 8;
  im.height = 11;
  im.interlaced = true;
  im.local_map = sample_gif::ramp_map(32);
  im.pixels = sample_gif::sample_pixels(8, 11, 5, 32);
  im.pixels = sample_gif::interlace(im.pixels, 8, 11);
  im.lzw.min_code_size = 5;
  im.lzw.clear_every = 9;
  im.extensions.push_back(sample_gif::graphic_control(0, 10, 3));
  im.extensions.push_back(sample_gif::comment("sweep"));
  g.images.push_back(im);
  g.images.push_back(im);  // a second frame, never read
  return gif_fixture("gif_interlaced_local", g);
}

std::vector<Fixture> fixtures() {
  return {vendal_plain_16(),
          vendal_packed_4(),
          block_plain_2(),
          block_packed_16(),
          bsave_packed_cga(),
          bsave_plain_mono(),
          pcx("pcx_1bit_odd", 13, 5, 1, 1),
          pcx("pcx_4plane_16", 11, 4, 1, 4),
          pcx("pcx_8bit", 9, 4, 8, 1),
          gif_16_global(),
          gif_interlaced_local(),
          pcx("pcx_8bit_palette_at_end", 9, 4, 8, 1, true),
          pcx("pcx_24bit", 7, 3, 8, 3),
          vendal_two_planes_of_8()};
}

std::vector<Damaged> damaged(const Fixture& f, std::uint32_t seed) {
  std::vector<Damaged> all = damage::truncations(f.bytes, f.truncation_stride);
  for (auto& d : damage::field_values(f.bytes, f.fields)) all.push_back(std::move(d));
  for (auto& d : damage::random_bytes(f.bytes, f.random_from, f.random_count, seed))
    all.push_back(std::move(d));
  for (auto& d : damage::random_bytes(f.bytes, 0, f.random_count / 3, seed + 1000))
    all.push_back(std::move(d));
  return all;
}

unsigned word_at(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// What the program did against what the readers make of the same bytes.
std::string against_readers(const program_runs::Run& run, const reader_test::Loaded& l,
                            const std::string& output) {
  if (!l.returned) {  // the reader ended the program (a memory message)
    return run.exit_code == 1 ? "" : "converted what the reader ends the run on";
  }
  if (!l.memory_restored) return "the load left memory changed: " + l.memory_report;
  if (l.failed) {
    if (run.exit_code != 1 || run.console.find("Cannot load picture file") == std::string::npos)
      return "a picture the readers refuse was not refused";
    return "";
  }
  // A picture that loads but has no way of colouring, or no pixels, is refused as one
  // that does not load: never a file of the header alone.
  if (!zorvel::has_colouring(l.bits, l.extra_planes) || l.width == 0 || l.height == 0) {
    const bool said =
        run.console.find("a colour layout this program does not convert.") != std::string::npos ||
        run.console.find("the picture has no pixels") != std::string::npos;
    if (run.exit_code != 1 || run.console.find("Cannot load picture file") == std::string::npos ||
        !said)
      return "a picture without a way of colouring was not refused";
    return "";
  }
  if (run.exit_code != 0) {
    const bool too_large = run.console.find("too large") != std::string::npos ||
                           run.console.find("overflow") != std::string::npos ||
                           run.console.find("TOO TALL") != std::string::npos;
    return too_large ? "" : "refused a picture the readers load";
  }
  if (output.size() < 18) return "output shorter than its header";
  if (word_at(output, 12) != l.width || word_at(output, 14) != l.height)
    return "output header is not the loaded picture's size";
  if (output.size() == 18) return "a file of the header alone";
  return program_runs::targa_problem(output);
}

// One in-process run per damaged copy with every check; the summary line says how many
// runs and how long they took.
void sweep_zorvel(const std::string& name, std::size_t size, const std::vector<Damaged>& cases) {
  const lib::ProgramData data = zorvel::program_data();
  sweep::CaseDir dir;
  sweep::SweepStats stats;
  for (const Damaged& d : cases) {
    dir.clear();
    program_runs::write_file(dir.file("src.in"), d.bytes);
    const program_runs::Run run =
        program_runs::run_in_process(data, zorvel::zorvel_main, dir.path(), {"src.in"});
    stats.add(run);
    // A run that fails leaves no output behind, whatever ends it: a picture too tall
    // for the drawing target's row table (4 bytes a row in the near heap) ends the run
    // in the graphics kernel after the output was created, and the fatal exit removes
    // that output too.
    std::string problem = sweep::run_problem(run, sweep::in_process_seconds, dir, "src.in",
                                             "src.tga", zorvel_failures);
    if (problem.empty()) {
      const reader_test::Loaded l = reader_test::load_bytes(
          d.bytes, [](std::uint16_t h) { return readers::load_picture(h); });
      const std::string output =
          run.exit_code == 0 ? program_runs::read_file(dir.file("src.tga")) : std::string();
      problem = against_readers(run, l, output);
      if (!problem.empty()) problem += "; console: " + run.console;
      if (problem.empty() && run.exit_code == 0) {
        // No output byte may come from memory that no input filled: the same run on a
        // PC whose RAM starts as 0xA5 instead of 0 writes the same file.
        std::filesystem::remove(dir.file("src.tga"));
        const program_runs::Run stale =
            program_runs::run_in_process(data, zorvel::zorvel_main, dir.path(), {"src.in"},
                                         [](platform::Profile& p) { p.memory_fill = 0xA5; });
        if (stale.exit_code != 0 || program_runs::read_file(dir.file("src.tga")) != output)
          problem = "a different output on a PC whose memory starts as 0xA5";
      }
    }
    EXPECT_EQ(problem, "") << name << ", " << d.label;
  }
  std::cout << "ZORVEL sweep " << name << " (" << size << " bytes): " << stats.summary() << "\n";
}

class ZorvelSweep : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ZorvelSweep, DamagedCopies) {
  const Fixture f = fixtures()[GetParam()];
  sweep_zorvel(f.name, f.bytes.size(), damaged(f, static_cast<std::uint32_t>(100 + GetParam())));
  // The undamaged fixture converts, so the sweep does not only see refusals; one
  // without a way of colouring is refused whole, with its reason.
  sweep::CaseDir dir;
  program_runs::write_file(dir.file("src.in"), f.bytes);
  const program_runs::Run good = program_runs::run_in_process(
      zorvel::program_data(), zorvel::zorvel_main, dir.path(), {"src.in"});
  if (!f.converts) {
    EXPECT_EQ(good.exit_code, 1);
    EXPECT_NE(good.console.find("a colour layout this program does not convert."),
              std::string::npos)
        << good.console;
    EXPECT_FALSE(std::filesystem::exists(dir.file("src.tga")));
    return;
  }
  EXPECT_EQ(good.exit_code, 0) << good.console;
  EXPECT_EQ(program_runs::targa_problem(program_runs::read_file(dir.file("src.tga"))), "");
}

// GIF image data that is no LZW stream at all: random codes of each minimum code size
// in sub-blocks of random sizes, with and without the closing empty sub-block, and
// code sizes outside 2 to 9.
TEST(ZorvelSweepGif, RandomCodeStreams) {
  std::vector<Damaged> cases;
  damage::Random r(77);
  for (const std::uint8_t m : {0, 1, 2, 3, 5, 8, 9, 10, 12}) {
    for (unsigned i = 0; i < 40; ++i) {
      sample_gif::Gif g;
      g.global_map = sample_gif::ramp_map(m >= 1 && m <= 8 ? std::size_t{1} << m : 256);
      sample_gif::Image im;
      im.width = static_cast<std::uint16_t>(1 + r.below(12));
      im.height = static_cast<std::uint16_t>(1 + r.below(9));
      im.interlaced = r.below(2) == 1;
      im.lzw.min_code_size = m;
      damage::Bytes codes(r.below(400));
      for (auto& b : codes) b = static_cast<std::uint8_t>(r.next() >> 24);
      im.raw_data = sample_gif::sub_blocks(codes, 1 + r.below(255), r.below(4) != 0);
      if (im.raw_data.empty()) im.raw_data.push_back(0);
      g.images.push_back(im);
      cases.push_back({"code size " + std::to_string(m) + ", stream " + std::to_string(i),
                       sample_gif::encode(g)});
    }
  }
  sweep_zorvel("random code streams", 0, cases);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ZorvelSweep, ::testing::Range<std::size_t>(0, 14),
                         [](const ::testing::TestParamInfo<std::size_t>& param_info) {
                           return fixtures()[param_info.param].name;
                         });

// A sample through build/zorvel: every fixture cut at a few lengths and given its field
// values, with the same outcome and the same file as the in-process run.
TEST(ZorvelSweepBinary, AgreesWithInProcess) {
  const std::string zorvel = program_runs::program_path("zorvel");
  if (zorvel.empty()) GTEST_SKIP() << "no zorvel beside the tests";
  sweep::CaseDir dir, reference;
  sweep::SweepStats stats;
  for (const Fixture& f : fixtures()) {
    std::vector<Damaged> cases = damage::truncations(f.bytes, f.bytes.size() / 6 + 1);
    for (auto& d : damage::field_values(f.bytes, f.fields)) cases.push_back(std::move(d));
    for (std::size_t i = 0; i < cases.size(); i += 3) {
      const Damaged& d = cases[i];
      dir.clear();
      reference.clear();
      program_runs::write_file(dir.file("src.in"), d.bytes);
      program_runs::write_file(reference.file("src.in"), d.bytes);
      const program_runs::Run run =
          program_runs::run_binary(zorvel, dir.path(), {"src.in"}, sweep::binary_seconds);
      stats.add(run);
      EXPECT_EQ(
          sweep::run_problem(run, sweep::binary_seconds, dir, "src.in", "src.tga", zorvel_failures),
          "")
          << f.name << ", " << d.label;
      const program_runs::Run in_process = program_runs::run_in_process(
          zorvel::program_data(), zorvel::zorvel_main, reference.path(), {"src.in"});
      EXPECT_EQ(run.exit_code, in_process.exit_code) << f.name << ", " << d.label;
      if (run.exit_code == 0 && in_process.exit_code == 0) {
        EXPECT_EQ(program_runs::read_file(dir.file("src.tga")),
                  program_runs::read_file(reference.file("src.tga")))
            << f.name << ", " << d.label;
      }
    }
  }
  std::cout << "build/zorvel sample: " << stats.summary() << "\n";
}

}  // namespace
