// Pixel reading of the pictures the Targa export expands through the drawing
// target: a 640 x 480 16-colour planar picture (four 1-bit planes) and a 320 x 200
// 4-colour packed one, read pixel by pixel through read_pixel against a row at a
// time through read_pixel_row. Before timing, every row of both is checked to give
// the same indices both ways.
//
// The benchmarks run as the main of a program on the emulated PC, so every access
// goes through the same machine() as the library's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/bench_main.h"
#include "lib/graphics/draw_target.h"
#include "lib/graphics/graphics_data.h"
#include "lib/graphics/video_modes.h"
#include "lib/picture/picture.h"
#include "lib/start/data_segment.h"
#include "lib/start/startup.h"

namespace {

lib::near_ptr planar = 0;  // 640 x 480, 1 bit, 4 planes
lib::near_ptr packed = 0;  // 320 x 200, 2 bits, 1 plane

void fill(lib::near_ptr picture, std::uint32_t seed) {
  const lib::Picture& p = lib::picture_at(picture);
  const std::uint32_t bytes = (std::uint32_t{p.width} * p.bits + 7) / 8 * p.height;
  for (unsigned plane = 0; plane <= p.extra_planes; ++plane) {
    std::uint8_t* b =
        lib::far_bytes(static_cast<lib::segment_t>(p.data_seg + plane * p.plane_paras), 0, bytes);
    for (std::uint32_t i = 0; i < bytes; ++i) {
      seed = seed * 1103515245u + 12345u;
      b[i] = static_cast<std::uint8_t>(seed >> 16);
    }
  }
}

bool rows_match(lib::near_ptr picture) {
  const lib::Picture& p = lib::picture_at(picture);
  const int width = p.width, height = p.height;
  std::vector<std::uint8_t> row(width);
  lib::draw_into_picture(picture);
  bool same = true;
  for (int y = 0; y < height && same; ++y) {
    same = lib::read_pixel_row(static_cast<std::int16_t>(y), 0, row);
    for (int x = 0; x < width && same; ++x)
      same = row[x] == lib::read_pixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
  }
  lib::draw_end();
  return same;
}

void by_pixel(benchmark::State& state, lib::near_ptr picture) {
  const lib::Picture& p = lib::picture_at(picture);
  const int width = p.width, height = p.height;
  lib::draw_into_picture(picture);
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        sum += lib::read_pixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    benchmark::DoNotOptimize(sum);
  }
  lib::draw_end();
  state.SetItemsProcessed(state.iterations() * width * height);
}

void by_row(benchmark::State& state, lib::near_ptr picture) {
  const lib::Picture& p = lib::picture_at(picture);
  const int width = p.width, height = p.height;
  std::vector<std::uint8_t> row(width);
  lib::draw_into_picture(picture);
  for (auto _ : state) {
    for (int y = 0; y < height; ++y) lib::read_pixel_row(static_cast<std::int16_t>(y), 0, row);
    benchmark::DoNotOptimize(row.data());
    benchmark::ClobberMemory();
  }
  lib::draw_end();
  state.SetItemsProcessed(state.iterations() * width * height);
}

void BM_planar_16_colours_read_pixel(benchmark::State& state) { by_pixel(state, planar); }
void BM_planar_16_colours_read_pixel_row(benchmark::State& state) { by_row(state, planar); }
void BM_packed_4_colours_read_pixel(benchmark::State& state) { by_pixel(state, packed); }
void BM_packed_4_colours_read_pixel_row(benchmark::State& state) { by_row(state, packed); }
BENCHMARK(BM_planar_16_colours_read_pixel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_planar_16_colours_read_pixel_row)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_packed_4_colours_read_pixel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_packed_4_colours_read_pixel_row)->Unit(benchmark::kMillisecond);

int benchmarks_main() {
  lib::select_mode('J');
  planar = lib::picture_create(640, 480, 1, 3);
  packed = lib::picture_create(320, 200, 2, 0);
  fill(planar, 1);
  fill(packed, 2);
  if (!rows_match(planar) || !rows_match(packed)) {
    std::fprintf(stderr, "read_pixel_row and read_pixel disagree\n");
    return 1;
  }
  return bench::run_benchmarks();
}

}  // namespace

bench::Program bench::program() {
  return {lib::ProgramData{{lib::graphics_data.image()}}, benchmarks_main};
}
