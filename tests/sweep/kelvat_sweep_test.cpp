// KELVAT on damaged Targa sources: every truncation, the header's count and size fields
// at their edge values and past the end of the file, and bytes changed from a fixed
// seed. Every run ends with 0 or 1 in time, leaves the source and at most its one
// picture, and every picture it writes reads back through the Vendal reader at the
// size its source's header gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "kelvat/kelvat_driver.h"
#include "samples/sample_targa.h"
#include "tests/sweep/damage.h"
#include "tests/sweep/sweep_checks.h"

namespace {

using damage::Bytes;
using damage::Damaged;
using damage::field;

const std::vector<std::string> kelvat_failures{"is damaged", "is not a TARGA", "has no pixels",
                                               "Cannot",     "overflow",       "Not enough memory"};

Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// 6 x 4 pixels of 24 colours, no id, no colour map.
Bytes plain_source() {
  return as_bytes(sample_targa::targa_drawn(
      6, 4, [](unsigned x, unsigned y) { return sample_targa::rgb(x * 5, y * 7, (x + y) * 3); }));
}

// 5 x 3 pixels behind a 3-byte image id and a 2-entry 24-bit colour map.
Bytes id_and_map_source() {
  formats::TargaHeader h = formats::targa_header_for(5, 3);
  h.id_length = 3;
  h.colour_map_type = 1;
  h.colour_map_length = 2;
  h.colour_map_entry_bits = 24;
  std::string bytes = sample_targa::header_bytes(h) + "abc" + std::string(6, '\x7F');
  std::vector<std::uint16_t> pixels;
  for (unsigned i = 0; i < 15; ++i) pixels.push_back(sample_targa::rgb(i * 2, 31 - i, i % 4));
  return as_bytes(bytes + sample_targa::pixel_bytes(pixels));
}

// A true-colour source of 6 x 4 pixels (blue, green, red, and for 32 bits a fourth
// byte), stored in the order the descriptor gives, behind a 2-byte image id.
Bytes true_colour_source(std::uint8_t depth, std::uint8_t descriptor) {
  std::string bytes =
      sample_targa::targa_stored(6, 4, depth, descriptor, [depth](unsigned x, unsigned y) {
        std::string p{static_cast<char>(x * 40 + y), static_cast<char>(y * 60 + 3),
                      static_cast<char>(255 - x * 21 - y * 9)};
        if (depth == 32) p += static_cast<char>(x * y);
        return p;
      });
  bytes[0] = 2;
  bytes.insert(18, "id");
  return as_bytes(bytes);
}

std::vector<damage::Field> targa_fields(const Bytes& good) {
  const unsigned width = damage::get_le(good, 12, 2), height = damage::get_le(good, 14, 2);
  return {
      field("id length", 0, 1, {static_cast<std::uint32_t>(good.size())}),
      field("colour map type", 1, 1),
      field("image type", 2, 1, {10}),
      field("colour map first", 3, 2),
      field("colour map length", 5, 2, {static_cast<std::uint32_t>(good.size())}),
      field("colour map entry bits", 7, 1, {15, 16, 24, 32}),
      field("x origin", 8, 2),
      field("width", 12, 2, {width + 1, width * 2, 0x4000}),
      field("height", 14, 2, {height + 1, height * 2}),
      field("pixel depth", 16, 1, {8, 15, 16, 24, 32}),
      field("descriptor", 17, 1, {0x10, 0x20, 0x30}),
  };
}

std::vector<Damaged> damaged_targa(const Bytes& good, std::uint32_t seed) {
  std::vector<Damaged> all = damage::truncations(good);
  for (auto& d : damage::field_values(good, targa_fields(good))) all.push_back(std::move(d));
  for (auto& d : damage::random_bytes(good, 0, 200, seed)) all.push_back(std::move(d));
  return all;
}

struct Mode {
  std::string switch_word;
  std::uint8_t bits, extra_planes;
};

// One in-process run per damaged copy; the summary line says how many and how long.
void sweep_kelvat(const Bytes& good, const Mode& mode, std::uint32_t seed) {
  sweep::CaseDir dir;
  sweep::SweepStats stats;
  const lib::ProgramData data = kelvat::program_data();
  for (const Damaged& d : damaged_targa(good, seed)) {
    dir.clear();
    program_runs::write_file(dir.file("src.tga"), d.bytes);
    const program_runs::Run run = program_runs::run_in_process(
        data, kelvat::kelvat_main, dir.path(), {mode.switch_word, "src.tga"});
    stats.add(run);
    std::string problem = sweep::run_problem(run, sweep::in_process_seconds, dir, "src.tga",
                                             "src.pic", kelvat_failures);
    if (problem.empty() && run.exit_code == 0) {
      const auto width = static_cast<std::uint16_t>(damage::get_le(d.bytes, 12, 2));
      const auto height = static_cast<std::uint16_t>(damage::get_le(d.bytes, 14, 2));
      const std::string output = program_runs::read_file(dir.file("src.pic"));
      problem = program_runs::vendal_problem(output, width, height, mode.bits, mode.extra_planes);
      if (problem.empty()) {
        // Nothing in the picture may come from memory no input filled.
        std::filesystem::remove(dir.file("src.pic"));
        const program_runs::Run stale = program_runs::run_in_process(
            data, kelvat::kelvat_main, dir.path(), {mode.switch_word, "src.tga"},
            [](platform::Profile& p) { p.memory_fill = 0xA5; });
        if (stale.exit_code != 0 || program_runs::read_file(dir.file("src.pic")) != output)
          problem = "a different picture on a PC whose memory starts as 0xA5";
      }
    }
    EXPECT_EQ(problem, "") << d.label;
  }
  // The good source itself converts, so the sweep is not refusing everything.
  dir.clear();
  program_runs::write_file(dir.file("src.tga"), good);
  EXPECT_EQ(program_runs::run_in_process(data, kelvat::kelvat_main, dir.path(),
                                         {mode.switch_word, "src.tga"})
                .exit_code,
            0);
  EXPECT_GT(stats.failed, 0u);
  std::cout << "KELVAT sweep " << mode.switch_word << ": " << stats.summary() << "\n";
}

TEST(KelvatSweep, PlainSourceModeL) { sweep_kelvat(plain_source(), {"/v:l", 8, 0}, 11); }
TEST(KelvatSweep, PlainSourceModeG) { sweep_kelvat(plain_source(), {"/v:g", 1, 3}, 12); }
TEST(KelvatSweep, IdAndColourMapModeM) { sweep_kelvat(id_and_map_source(), {"/v:m", 1, 3}, 13); }
TEST(KelvatSweep, TrueColour24TopFirstModeL) {
  sweep_kelvat(true_colour_source(24, 0x20), {"/v:l", 8, 0}, 14);
}
TEST(KelvatSweep, TrueColour32MirroredTopFirstModeM) {
  sweep_kelvat(true_colour_source(32, 0x30), {"/v:m", 1, 3}, 15);
}

// A sample of the same cases through build/kelvat: the same exit code and the same
// picture as the in-process run, and the same rules for what is left behind.
TEST(KelvatSweep, BinaryAgreesWithInProcess) {
  const std::string kelvat = program_runs::program_path("kelvat");
  if (kelvat.empty()) GTEST_SKIP() << "no kelvat beside the tests";
  std::vector<Damaged> cases;
  for (const Bytes& good : {id_and_map_source(), true_colour_source(32, 0x30)}) {
    for (auto& d : damage::truncations(good, 5)) cases.push_back(std::move(d));
    for (auto& d : damage::field_values(good, targa_fields(good))) cases.push_back(std::move(d));
  }
  sweep::CaseDir dir, reference;
  sweep::SweepStats stats;
  for (const Damaged& d : cases) {
    dir.clear();
    reference.clear();
    program_runs::write_file(dir.file("src.tga"), d.bytes);
    program_runs::write_file(reference.file("src.tga"), d.bytes);
    const program_runs::Run run =
        program_runs::run_binary(kelvat, dir.path(), {"/v:m", "src.tga"}, sweep::binary_seconds);
    stats.add(run);
    EXPECT_EQ(
        sweep::run_problem(run, sweep::binary_seconds, dir, "src.tga", "src.pic", kelvat_failures),
        "")
        << d.label;
    const program_runs::Run in_process = program_runs::run_in_process(
        kelvat::program_data(), kelvat::kelvat_main, reference.path(), {"/v:m", "src.tga"});
    EXPECT_EQ(run.exit_code, in_process.exit_code) << d.label;
    if (run.exit_code == 0 && in_process.exit_code == 0) {
      EXPECT_EQ(program_runs::read_file(dir.file("src.pic")),
                program_runs::read_file(reference.file("src.pic")))
          << d.label;
    }
  }
  std::cout << "build/kelvat sample: " << stats.summary() << "\n";
}

}  // namespace
