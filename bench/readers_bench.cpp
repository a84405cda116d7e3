// The GIF and PCX readers at their worst sizes: the LZW decoder alone on a 640 x 480
// 256-colour image, the whole GIF reader on the same file, and the PCX reader on a
// 640 x 480 16-colour planar picture; beside the decoder, its plain form (kept with the
// tests as the reference), and each form of the PCX line decoder that the host runs
// (pcx_line_decoding's table), on the same files. The files
// come from the repository's sample writers; before any timing each load is checked
// to give back the encoded pixels.
//
// The benchmarks run as the main of a program on the emulated PC, in a temporary
// working directory, reading real files through the emulated DOS, as ZORVEL does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "lib/start/stack_space.h"
#include "lib/start/strings.h"
#include "readers/gif_lzw.h"
#include "readers/gif_reader.h"
#include "readers/pcx_lines.h"
#include "readers/pcx_reader.h"
#include "readers/reader_data.h"
#include "samples/sample_gif.h"
#include "samples/sample_pcx.h"
#include "tests/readers/gif_lzw_reference.h"

namespace {

using lib::near_ptr;

constexpr std::uint16_t width = 640, height = 480;

struct Setup {
  std::vector<std::uint8_t> gif_pixels, pcx_pixels, pcx_file;
  std::size_t gif_bytes = 0, pcx_bytes = 0;
  std::int32_t code_size_at = 0;  // file offset of the GIF's minimum code size byte
  near_ptr gif_name = 0, pcx_name = 0;
} setup;

void write_file(const samples::TempDir& dir, const char* name,
                const std::vector<std::uint8_t>& bytes) {
  dir.write(name, std::string(bytes.begin(), bytes.end()));
}

// Writes the NUL-terminated text at p; the next free near address comes back.
near_ptr put_text(near_ptr p, const char* s) {
  do lib::set_near_byte(p++, static_cast<std::uint8_t>(*s));
  while (*s++ != 0);
  return p;
}

// The picture's rows from the top image row down (8-bit, one plane) or its planes.
std::vector<std::uint8_t> picture_bytes(near_ptr p, bool top_down) {
  const lib::Picture& picture = lib::picture_at(p);
  const std::uint32_t row = (std::uint32_t{picture.width} * picture.bits + 7) / 8;
  std::vector<std::uint8_t> out;
  for (std::uint32_t k = 0; k <= picture.extra_planes; ++k)
    for (std::uint32_t r = 0; r < picture.height; ++r) {
      const std::uint32_t m = top_down ? picture.height - 1 - r : r;
      const auto seg = static_cast<lib::segment_t>(picture.data_seg + k * picture.plane_paras);
      const lib::FarRow bytes = lib::far_row(seg, m * row, row);
      out.insert(out.end(), bytes.bytes.begin(), bytes.bytes.end());
    }
  return out;
}

void prepare(const samples::TempDir& dir) {
  sample_gif::Gif g;
  g.global_map = sample_gif::ramp_map(256);
  sample_gif::Image image;
  image.width = width;
  image.height = height;
  image.pixels = sample_gif::sample_pixels(width, height, 42);
  g.images.push_back(image);
  const std::vector<std::uint8_t> gif = sample_gif::encode(g);
  write_file(dir, "bench.gif", gif);
  setup.gif_pixels = image.pixels;
  setup.gif_bytes = gif.size();
  setup.code_size_at = 13 + 768 + 10;

  sample_pcx::Pcx pcx;
  pcx.width = width;
  pcx.height = height;
  pcx.bits = 1;
  pcx.planes = 4;
  pcx.bytes_per_line = 80;
  pcx.colour_map = sample_pcx::sample_map();
  const std::vector<std::uint8_t> pixels = sample_gif::sample_pixels(width, height, 7, 16);
  pcx.lines = sample_pcx::scan_lines(pixels, width, height, 1, 4, 80);
  const std::vector<std::uint8_t> file = sample_pcx::encode(pcx);
  write_file(dir, "bench.pcx", file);
  setup.pcx_bytes = file.size();
  setup.pcx_file = file;
  // What the planes must hold: the file's lines bottom up, plane by plane.
  for (int k = 0; k < 4; ++k)
    for (int m = 0; m < height; ++m) {
      const auto from = pcx.lines.begin() + ((height - 1 - m) * 4 + k) * 80;
      setup.pcx_pixels.insert(setup.pcx_pixels.end(), from, from + 80);
    }
}

template <typename Reader>
near_ptr load(near_ptr name, Reader reader) {
  const std::uint16_t h = lib::file_open(name, "rb");
  const near_ptr p = reader(h).picture;
  lib::file_close(h);
  return p;
}

void BM_gif_decode_image_640x480(benchmark::State& state) {
  const std::uint16_t h = lib::file_open(setup.gif_name, "rb");
  near_ptr picture = lib::picture_create(width, height, 8, 0);
  for (auto _ : state) {
    lib::file_seek(h, setup.code_size_at, lib::SeekOrigin::start);
    benchmark::DoNotOptimize(readers::gif_decode_image(h, picture, width, height, false, 0));
    benchmark::ClobberMemory();
  }
  lib::picture_free(picture);
  lib::file_close(h);
  state.SetItemsProcessed(state.iterations() * width * height);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * setup.gif_bytes));
}

// The plain form the decoder is checked against, on the same file in the same run.
void BM_gif_decode_image_plain_640x480(benchmark::State& state) {
  const std::uint16_t h = lib::file_open(setup.gif_name, "rb");
  near_ptr picture = lib::picture_create(width, height, 8, 0);
  for (auto _ : state) {
    lib::file_seek(h, setup.code_size_at, lib::SeekOrigin::start);
    benchmark::DoNotOptimize(
        gif_reference::gif_decode_image_reference(h, picture, width, height, false, 0));
    benchmark::ClobberMemory();
  }
  lib::picture_free(picture);
  lib::file_close(h);
  state.SetItemsProcessed(state.iterations() * width * height);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * setup.gif_bytes));
}

void BM_load_gif_640x480(benchmark::State& state) {
  for (auto _ : state) {
    near_ptr p = load(setup.gif_name, readers::load_gif);
    lib::picture_free(p);
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

void BM_load_pcx_640x480x16(benchmark::State& state) {
  for (auto _ : state) {
    near_ptr p = load(setup.pcx_name, readers::load_pcx);
    lib::picture_free(p);
  }
  state.SetItemsProcessed(state.iterations() * width * height);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * setup.pcx_bytes));
}

// A form of the PCX line decoder over every scan line of the file, fed as the reader
// feeds it (a window of twice a line, moved on by what each line took), on host bytes.
void pcx_lines(benchmark::State& state, readers::PcxLineForm* decode) {
  constexpr std::uint32_t length = 4 * 80;
  std::vector<std::uint8_t> line(length);
  const std::vector<std::uint8_t>& file = setup.pcx_file;
  for (auto _ : state) {
    std::size_t pos = 128;
    for (int i = 0; i < height; ++i) {
      const auto available =
          static_cast<std::uint32_t>(std::min<std::size_t>(2 * length, file.size() - pos));
      std::uint32_t consumed = 0;
      decode(file.data() + pos, available, available == 2 * length, line.data(), length, consumed);
      pos += consumed;
    }
    benchmark::DoNotOptimize(line.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * setup.pcx_bytes));
}

// BM_pcx_lines_640x480x16/<the form's name>, for each form the host runs.
void register_pcx_line_forms() {
  for (const auto& form : readers::pcx_line_decoding.forms())
    if (platform::host_cpu_features().offers(form.needs))
      benchmark::RegisterBenchmark(
          (std::string("BM_pcx_lines_640x480x16/") + form.name).c_str(),
          [run = form.run](benchmark::State& state) { pcx_lines(state, run); })
          ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_gif_decode_image_640x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gif_decode_image_plain_640x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_gif_640x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_pcx_640x480x16)->Unit(benchmark::kMillisecond);

int benchmarks_main() {
  const lib::StackSpace names(32);
  setup.gif_name = names.address();
  setup.pcx_name = put_text(setup.gif_name, "bench.gif");
  put_text(setup.pcx_name, "bench.pcx");
  // Sameness before speed.
  near_ptr g = load(setup.gif_name, readers::load_gif);
  near_ptr p = load(setup.pcx_name, readers::load_pcx);
  if (g == readers::load_failed || picture_bytes(g, true) != setup.gif_pixels) {
    std::fprintf(stderr, "the GIF reader does not give back the encoded pixels\n");
    return 1;
  }
  if (p == readers::load_failed || picture_bytes(p, false) != setup.pcx_pixels) {
    std::fprintf(stderr, "the PCX reader does not give back the encoded planes\n");
    return 1;
  }
  lib::picture_free(g);
  lib::picture_free(p);
  register_pcx_line_forms();
  return bench::run_benchmarks();
}

}  // namespace

bench::Program bench::program() {
  return {lib::ProgramData{{readers::readers_data.image()}}, benchmarks_main, prepare};
}
