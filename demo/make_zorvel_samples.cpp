// Writes pictures in every format zorvel reads, with the repository's own sample
// writers (no pictures from elsewhere).
//   make_zorvel_samples <directory>                one of each: GIF, PCX, BSAVE, block
//                                                  pictures (plain and packed), Vendal
//                                                  pictures (unpacked and packed)
//   make_zorvel_samples --gif <count> <directory>  count different 320x200 256-colour GIFs
//   make_zorvel_samples --pcx <count> <directory>  count different 640x480 16-colour
//                                                  planar PCX files
// The batches are the inputs of the whole-run benchmarks (bench/zorvel_batch.sh).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "samples/sample_block.h"
#include "samples/sample_bsave.h"
#include "samples/sample_gif.h"
#include "samples/sample_pcx.h"
#include "samples/sample_planes.h"
#include "samples/sample_vendal.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "make_zorvel_samples: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::string numbered(const std::string& dir, const char* stem, int i, const char* ext) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%03d.%s", stem, i, ext);
  return dir + "/" + name;
}

// A 256-colour map of warm and cool ramps, as a scanned picture's map might be.
Bytes picture_map() {
  Bytes map(768);
  for (unsigned i = 0; i < 256; ++i) {
    map[3 * i] = static_cast<std::uint8_t>(i < 128 ? 2 * i : 255);
    map[3 * i + 1] = static_cast<std::uint8_t>(i < 128 ? i : 128 + (i - 128));
    map[3 * i + 2] = static_cast<std::uint8_t>(i < 128 ? 255 - 2 * i : (i - 128) * 2);
  }
  return map;
}

Bytes gif_file(std::uint32_t seed) {
  sample_gif::Gif gif;
  gif.global_map = picture_map();
  sample_gif::Image image;
  image.width = 320, image.height = 200;
  image.pixels = sample_gif::sample_pixels(320, 200, seed);
  gif.images.push_back(image);
  return sample_gif::encode(gif);
}

Bytes pcx_file(std::uint32_t seed, std::uint16_t w, std::uint16_t h) {
  sample_pcx::Pcx pcx;
  pcx.width = w, pcx.height = h, pcx.bits = 1, pcx.planes = 4;
  pcx.colour_map = sample_pcx::sample_map();
  pcx.bytes_per_line = sample_pcx::default_bytes_per_line(w, 1);
  const Bytes pixels = sample_gif::sample_pixels(w, h, seed, 16);
  pcx.lines = sample_pcx::scan_lines(pixels, w, h, 1, 4, pcx.bytes_per_line);
  return sample_pcx::encode(pcx);
}

// Rings round the centre: the same drawing in each format.
unsigned rings(unsigned x, unsigned y, unsigned w, unsigned h, unsigned colours) {
  const int dx = static_cast<int>(x) - static_cast<int>(w / 2);
  const int dy = static_cast<int>(y) - static_cast<int>(h / 2);
  return static_cast<unsigned>((dx * dx + dy * dy) / 180 + (x / 40)) % colours;
}

void one_of_each(const std::string& dir) {
  write_file(dir + "/clouds.gif", gif_file(7));
  write_file(dir + "/rings.pcx", pcx_file(3, 640, 480));

  // BSAVE: a CGA screen, top row first into its two banks, with the paint program's
  // palette 1 over a blue background.
  std::vector<Bytes> rows;
  for (unsigned y = 0; y < 200; ++y) {
    Bytes row(80, 0);
    for (unsigned x = 0; x < 320; ++x)
      row[x / 4] |= static_cast<std::uint8_t>(rings(x, y, 320, 200, 4) << (6 - 2 * (x % 4)));
    rows.push_back(row);
  }
  Bytes screen = samples::bsave_screen_memory(samples::BsaveScreenKind::cga, rows);
  samples::put_bsave_signature(screen, 1, 1);
  write_file(dir + "/screen.bsv", samples::bsave_file(screen));

  // Block pictures: 16 colours in four planes, as they are and packed.
  samples::BlockSample block;
  block.width = 320, block.height = 200, block.plane_info = 0x31;
  Bytes all;
  for (const Bytes& p : samples::drawn_planes(
           320, 200, 1, 4, [](unsigned x, unsigned y) { return rings(x, y, 320, 200, 16); }))
    all.insert(all.end(), p.begin(), p.end());
  write_file(dir + "/block.blk", samples::block_plain_file(block, all));
  write_file(dir + "/packed.blk",
             samples::block_packed_file(block, samples::pack_stream(all, 0xC7)));

  // Vendal pictures: 256 colours over the default palette, unpacked and packed.
  samples::VendalSample v;
  v.width = 320, v.height = 200, v.plane_info = 0x08, v.video_mode = 'L';
  v.planes = samples::drawn_planes(320, 200, 8, 1,
                                   [](unsigned x, unsigned y) { return (x + y) / 2 % 256; });
  write_file(dir + "/vendal.pic", samples::vendal_file(v));
  v.block_bytes = 8000;
  write_file(dir + "/vpacked.pic", samples::vendal_file(v));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    one_of_each(argv[1]);
    return 0;
  }
  if (argc == 4 && (std::strcmp(argv[1], "--gif") == 0 || std::strcmp(argv[1], "--pcx") == 0)) {
    const int count = std::atoi(argv[2]);
    const bool gif = std::strcmp(argv[1], "--gif") == 0;
    for (int i = 0; i < count; ++i) {
      const auto seed = static_cast<std::uint32_t>(1000 + i);
      if (gif)
        write_file(numbered(argv[3], "g", i, "gif"), gif_file(seed));
      else
        write_file(numbered(argv[3], "p", i, "pcx"), pcx_file(seed, 640, 480));
    }
    return 0;
  }
  std::fprintf(stderr,
               "usage: make_zorvel_samples <directory>\n"
               "       make_zorvel_samples --gif|--pcx <count> <directory>\n");
  return 1;
}
