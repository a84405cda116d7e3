// KELVAT's stages at their worst sizes: counting a 640 x 480 source, sorting colour
// lists of 9,353 (the batch's) and 32,768 entries by count, combining the
// 8,192 most frequent colours, the convert table over all 32,768 colours with a
// 256-entry palette, mapping 640 x 480 pixels into an 'L' and an 'M' picture, and
// packing a 640 x 480 'L' picture. Combining and the convert table are timed against
// their plain forms (every pair, every palette entry for every colour), and before
// any timing the fast and plain forms of those and of packing are checked to give the
// same bytes.
//
// The benchmarks run as the main of a program on the emulated PC, so every access
// goes through the same machine() as KELVAT's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_main.h"
#include "kelvat/colour_list.h"
#include "kelvat/convert.h"
#include "kelvat/kelvat_driver.h"
#include "kelvat/palette.h"
#include "kelvat/targa_input.h"
#include "kelvat/vendal_writer.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "lib/start/startup.h"
#include "tests/kelvat/pipeline_reference.h"

namespace {

using lib::near_ptr;
using lib::segment_t;

constexpr std::uint16_t width = 640, height = 480;

// What the benchmarks share, set up once inside the program.
struct Setup {
  segment_t table = 0, saved_table = 0;  // frequency tables: worked on, pristine
  near_ptr colours = 0;                  // 8,192 colours for combining
  std::vector<std::uint16_t> combine_input;
  near_ptr convert_table = 0;  // 32 KB: presence flags, then indices
  near_ptr palette = 0;        // 256 colours in brightness order
  near_ptr rows = 0;           // 8 rows of 640 source pixels
  near_ptr picture_l = 0;
  segment_t packed = 0;
  // A colour list block: the 'L' picture's (which is larger), since 640 KB holds no
  // 128 KB block more; packing draws its picture again before it runs.
  segment_t list = 0;
} setup;

std::mt19937 random_bits(1234);

int component(int centre, int spread) {
  return std::clamp(centre + static_cast<int>(random_bits() % (2 * spread + 1)) - spread, 0, 31);
}

// A photo-like source: smooth gradients with noise, so neighbouring colours are near.
// Flat areas and soft gradients as drawn pictures have them: a third of the pixels
// repeat their left neighbour, as in the batch's sources. Drawn over the rows for the
// time of one benchmark (the near heap holds no second set).
void fill_smooth_rows() {
  std::uint16_t last = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < width; ++x) {
      if (x == 0 || random_bits() % 3 != 0)
        last = static_cast<std::uint16_t>(component(x * 31 / width, 1) << 10 |
                                          component(y * 4, 1) << 5 | component(15, 2));
      lib::set_near_word(static_cast<near_ptr>(setup.rows + 2 * (y * width + x)), last);
    }
}

void fill_rows() {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < width; ++x) {
      const int r = component(x * 31 / width, 2), g = component(y * 4, 3), b = component(15, 8);
      lib::set_near_word(static_cast<near_ptr>(setup.rows + 2 * (y * width + x)),
                         static_cast<std::uint16_t>(r << 10 | g << 5 | b));
    }
}

// The 8,192 most frequent colours of a rich source: distinct colours in count order
// (counts falling), clustered like a photograph's.
void fill_colours() {
  std::vector<bool> used(32'768);
  setup.combine_input.clear();
  while (setup.combine_input.size() < kelvat::palette_choice_limit) {
    const int cr = static_cast<int>(random_bits() % 32), cg = static_cast<int>(random_bits() % 32);
    const auto c = static_cast<std::uint16_t>(component(cr, 3) << 10 | component(cg, 3) << 5 |
                                              component(16, 15));
    if (used[c]) continue;
    used[c] = true;
    setup.combine_input.push_back(c);
  }
  std::uint8_t* t = lib::far_bytes(setup.saved_table, 0, 0x10000);
  std::fill_n(t, 0x10000, 0);
  std::uint16_t count = 60'000;
  for (const std::uint16_t c : setup.combine_input) {
    t[2 * c] = static_cast<std::uint8_t>(count);
    t[2 * c + 1] = static_cast<std::uint8_t>(count >> 8);
    if (count > 1) count = static_cast<std::uint16_t>(count - 1 - random_bits() % 8);
  }
}

void restore_combine_input() {
  std::copy_n(lib::far_bytes(setup.saved_table, 0, 0x10000), 0x10000,
              lib::far_bytes(setup.table, 0, 0x10000));
  for (std::size_t k = 0; k < setup.combine_input.size(); ++k)
    lib::set_near_word(static_cast<near_ptr>(setup.colours + 2 * k), setup.combine_input[k]);
}

void fill_palette() {
  std::vector<std::uint16_t> p(256);
  for (auto& c : p) c = static_cast<std::uint16_t>(random_bits() & 0x7FFF);
  std::sort(p.begin(), p.end(), [](std::uint16_t a, std::uint16_t b) {
    return kelvat::colour_key(a) < kelvat::colour_key(b);
  });
  for (std::size_t k = 0; k < 256; ++k)
    lib::set_near_word(static_cast<near_ptr>(setup.palette + 2 * k), p[k]);
}

void flag_every_colour() { std::fill_n(lib::near_bytes(setup.convert_table, 32'768), 32'768, 1); }

std::vector<std::uint8_t> convert_table_bytes() {
  const std::uint8_t* t = lib::near_bytes(setup.convert_table, 32'768);
  return {t, t + 32'768};
}

bool fast_forms_agree() {
  for (const std::int16_t range :
       {std::int16_t{1}, std::int16_t{4}, std::int16_t{10}, std::int16_t{40}}) {
    const kelvat::CombineLimits l = kelvat::combine_limits(range);
    restore_combine_input();
    const std::uint16_t plain = kelvat_reference::combine_colours(
        setup.table, setup.colours, kelvat::palette_choice_limit, l.sum_limit, l.component_limit);
    const std::vector<std::uint8_t> plain_table(lib::far_bytes(setup.table, 0, 0x10000),
                                                lib::far_bytes(setup.table, 0, 0x10000) + 0x10000);
    const std::vector<std::uint8_t> plain_colours(lib::near_bytes(setup.colours, 16'384),
                                                  lib::near_bytes(setup.colours, 16'384) + 16'384);
    restore_combine_input();
    const std::uint16_t fast = kelvat::combine_colours(
        setup.table, setup.colours, kelvat::palette_choice_limit, l.sum_limit, l.component_limit);
    std::printf("combining 8,192 colours, range %d: %u merged\n", range, fast);
    if (fast != plain ||
        !std::equal(plain_table.begin(), plain_table.end(),
                    lib::far_bytes(setup.table, 0, 0x10000)) ||
        !std::equal(plain_colours.begin(), plain_colours.end(),
                    lib::near_bytes(setup.colours, 16'384)))
      return false;
  }
  flag_every_colour();
  kelvat_reference::build_convert_table(setup.convert_table, setup.palette, 0, 256);
  const std::vector<std::uint8_t> plain = convert_table_bytes();
  flag_every_colour();
  kelvat::build_convert_table(setup.convert_table, setup.palette, 0, 256);
  return convert_table_bytes() == plain;
}

void BM_count_640x480(benchmark::State& state) {
  std::uint8_t* rows = lib::near_bytes(setup.rows, 8 * 2 * width);
  const std::vector<std::uint8_t> noisy(rows, rows + 8 * 2 * width);
  if (state.range(0) != 0) fill_smooth_rows();
  for (auto _ : state) {
    for (int y = 0; y < height; ++y)
      kelvat::count_row(setup.table, static_cast<near_ptr>(setup.rows + 2 * width * (y % 8)),
                        width);
    benchmark::ClobberMemory();
  }
  std::copy(noisy.begin(), noisy.end(), lib::near_bytes(setup.rows, 8 * 2 * width));
  state.SetItemsProcessed(state.iterations() * width * height);
}

// A colour list as counting leaves it: every colour of a source in colour order, with
// the falling counts of a photograph's colours (most of them rare, many ties).
std::vector<kelvat::ColourCount> photo_list(std::uint32_t n) {
  std::geometric_distribution<int> rare(0.01);
  std::vector<kelvat::ColourCount> list(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    list[k].count = static_cast<std::uint16_t>(1 + std::min(rare(random_bits), 65'534));
    list[k].colour = static_cast<std::uint16_t>(k * 32'768 / n);
  }
  return list;
}

void put_list(const std::vector<kelvat::ColourCount>& list) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(list.data()), 4 * list.size(),
              lib::far_bytes(setup.list, 0, 4 * list.size()));
}

bool sort_agrees(std::uint32_t n) {
  const std::vector<kelvat::ColourCount> list = photo_list(n);
  put_list(list);
  kelvat_reference::sort_by_count(setup.list, static_cast<std::uint16_t>(n));
  const std::uint8_t* sorted = lib::far_bytes(setup.list, 0, 4 * n);
  const std::vector<std::uint8_t> plain(sorted, sorted + 4 * n);
  put_list(list);
  kelvat::sort_by_count(setup.list, static_cast<std::uint16_t>(n));
  return std::equal(plain.begin(), plain.end(), sorted);
}

template <auto sort>
void BM_sort_by_count(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const std::vector<kelvat::ColourCount> list = photo_list(n);
  for (auto _ : state) {
    state.PauseTiming();
    put_list(list);
    state.ResumeTiming();
    sort(setup.list, static_cast<std::uint16_t>(n));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

template <auto combine>
void BM_combine_8192(benchmark::State& state) {
  const kelvat::CombineLimits l = kelvat::combine_limits(static_cast<std::int16_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    restore_combine_input();
    state.ResumeTiming();
    benchmark::DoNotOptimize(combine(setup.table, setup.colours, kelvat::palette_choice_limit,
                                     l.sum_limit, l.component_limit));
  }
}

template <auto build>
void BM_convert_table_32768x256(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    flag_every_colour();
    state.ResumeTiming();
    build(setup.convert_table, setup.palette, 0, 256);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 32'768);
}

void BM_map_rows_640x480_L(benchmark::State& state) {
  const lib::Picture& p = lib::picture_at(setup.picture_l);
  for (auto _ : state) {
    for (int y = 0; y < height; ++y) {
      const lib::FarAddress at = lib::far_normalise(p.data_seg, std::uint32_t{width} * y);
      kelvat::map_row_8(at.seg, at.off, setup.convert_table,
                        static_cast<near_ptr>(setup.rows + 2 * width * (y % 8)), width);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

// Four planes of 80 x 480 bytes, laid out as an 'M' picture's in the far block of the
// 'L' picture (which is larger): 640 KB holds no third picture beside the tables.
void BM_map_rows_640x480_M(benchmark::State& state) {
  const segment_t planes = lib::picture_at(setup.picture_l).data_seg;
  const auto plane_paras = lib::paras_for_bytes(std::uint32_t{width / 8} * height);
  for (auto _ : state) {
    for (int y = 0; y < height; ++y) {
      const lib::FarAddress at = lib::far_normalise(planes, std::uint32_t{width / 8} * y);
      kelvat::map_row_planar(at.seg, at.off, setup.convert_table,
                             static_cast<near_ptr>(setup.rows + 2 * width * (y % 8)), width,
                             plane_paras);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

// The 'L' picture of the source rows through the convert table.
void fill_picture_l() {
  const segment_t block = lib::picture_at(setup.picture_l).data_seg;
  for (int y = 0; y < height; ++y) {
    const lib::FarAddress at = lib::far_normalise(block, std::uint32_t{width} * y);
    kelvat::map_row_8(at.seg, at.off, setup.convert_table,
                      static_cast<near_ptr>(setup.rows + 2 * width * (y % 8)), width);
  }
}

// The writer's packing: the picture's 307,200 bytes in chunks of 8,192, each packed
// into one block.
// With smooth set the picture is drawn from the smooth rows: runs and literal
// stretches of a few bytes each, as in the batch's pictures.
void BM_pack_640x480_L(benchmark::State& state) {
  const lib::Picture& p = lib::picture_at(setup.picture_l);
  const std::uint32_t bytes = std::uint32_t{width} * height;
  std::uint8_t* rows = lib::near_bytes(setup.rows, 8 * 2 * width);
  const std::vector<std::uint8_t> noisy(rows, rows + 8 * 2 * width);
  if (state.range(0) != 0) fill_smooth_rows();
  fill_picture_l();
  std::copy(noisy.begin(), noisy.end(), lib::near_bytes(setup.rows, 8 * 2 * width));
  for (auto _ : state) {
    std::uint32_t total = 0;
    for (std::uint32_t at = 0; at < bytes; at += kelvat::vendal_chunk_bytes) {
      const auto n = static_cast<std::uint16_t>(
          std::min<std::uint32_t>(kelvat::vendal_chunk_bytes, bytes - at));
      total += kelvat::pack_block(lib::far_normalise(p.data_seg, at), {setup.packed, 0}, n);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

// Every chunk of the 'L' picture packs to the block the plain one-run-at-a-time form makes.
bool packing_agrees() {
  fill_picture_l();
  const lib::Picture& p = lib::picture_at(setup.picture_l);
  const std::uint32_t bytes = std::uint32_t{width} * height;
  for (std::uint32_t at = 0; at < bytes; at += kelvat::vendal_chunk_bytes) {
    const auto n =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(kelvat::vendal_chunk_bytes, bytes - at));
    const lib::FarAddress source = lib::far_normalise(p.data_seg, at);
    const std::vector<std::uint8_t> plain =
        kelvat_reference::pack_block(lib::far_bytes(source.seg, source.off, n), n);
    const std::uint16_t size = kelvat::pack_block(source, {setup.packed, 0}, n);
    const std::uint8_t* fast = lib::far_bytes(setup.packed, 0, size);
    if (!std::equal(plain.begin(), plain.end(), fast, fast + size)) return false;
  }
  return true;
}

BENCHMARK(BM_count_640x480)->ArgName("smooth")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sort_by_count<kelvat::sort_by_count>)
    ->Name("BM_sort_by_count/fast")
    ->Arg(9353)
    ->Arg(32'768)
    ->Unit(benchmark::kMillisecond);
// As the driver sorts the final list: only as far as the 240 colours of the palette.
void sort_for_palette(lib::segment_t list, std::uint16_t n) {
  kelvat::sort_leading_by_count(list, n, 240);
}
BENCHMARK(BM_sort_by_count<sort_for_palette>)
    ->Name("BM_sort_by_count/leading_240")
    ->Arg(9353)
    ->Arg(32'768)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sort_by_count<kelvat_reference::sort_by_count>)
    ->Name("BM_sort_by_count/plain")
    ->Arg(9353)
    ->Arg(32'768)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_combine_8192<kelvat::combine_colours>)
    ->Name("BM_combine_8192/fast")
    ->Arg(1)
    ->Arg(4)
    ->Arg(10)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_combine_8192<kelvat_reference::combine_colours>)
    ->Name("BM_combine_8192/plain")
    ->Arg(1)
    ->Arg(4)
    ->Arg(10)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_convert_table_32768x256<kelvat::build_convert_table>)
    ->Name("BM_convert_table_32768x256/fast")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_convert_table_32768x256<kelvat_reference::build_convert_table>)
    ->Name("BM_convert_table_32768x256/plain")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_map_rows_640x480_L)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_map_rows_640x480_M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pack_640x480_L)->ArgName("smooth")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int benchmarks_main() {
  setup.table = lib::far_alloc(kelvat::frequency_table_paras);
  setup.saved_table = lib::far_alloc(kelvat::frequency_table_paras);
  setup.colours = lib::near_alloc(kelvat::palette_colours_bytes);
  setup.convert_table = lib::near_alloc(kelvat::convert_table_bytes);
  setup.palette = lib::near_alloc(512);
  setup.rows = lib::near_alloc(8 * 2 * width);
  setup.picture_l = lib::picture_create(width, height, 8, 0);
  setup.packed = lib::far_alloc_bytes(kelvat::packing_buffer_bytes(kelvat::vendal_chunk_bytes));
  setup.list = lib::picture_at(setup.picture_l).data_seg;
  fill_rows();
  fill_colours();
  fill_palette();
  if (!fast_forms_agree()) {
    std::fprintf(stderr, "the fast and plain forms of combining or the convert table disagree\n");
    return 1;
  }
  if (!sort_agrees(9353) || !sort_agrees(32'768)) {
    std::fprintf(stderr, "the fast and plain forms of the count sort disagree\n");
    return 1;
  }
  if (!packing_agrees()) {
    std::fprintf(stderr, "the fast and plain forms of packing disagree\n");
    return 1;
  }
  return bench::run_benchmarks();
}

}  // namespace

bench::Program bench::program() { return {kelvat::program_data(), benchmarks_main}; }
