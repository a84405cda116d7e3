// Writes the fuzz targets' seed corpora: one small file of each format and kind the
// readers and KELVAT take, made by the repository's sample writers, and command lines
// with every kind of word. `fuzz_seeds fuzz/corpus` rewrites them; the files are
// kept in the repository so that every build replays the same seeds.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "samples/sample_block.h"
#include "samples/sample_bsave.h"
#include "samples/sample_gif.h"
#include "samples/sample_pcx.h"
#include "samples/sample_targa.h"
#include "samples/sample_vendal.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

void write(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  fs::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Pixel values 0 to colours - 1 in a pattern with runs and edges.
Bytes pixels(std::uint16_t width, std::uint16_t height, unsigned colours) {
  Bytes p(std::size_t{width} * height);
  for (std::size_t i = 0; i < p.size(); ++i)
    p[i] = static_cast<std::uint8_t>(((i / 3) + (i % width) / 2) % colours);
  return p;
}

// The planes of a picture: each plane's rows of (bits * width + 7) / 8 bytes.
std::vector<Bytes> planes(std::uint16_t width, std::uint16_t height, unsigned bits,
                          unsigned count) {
  std::vector<Bytes> out;
  const std::size_t row = (std::size_t{bits} * width + 7) / 8;
  for (unsigned k = 0; k < count; ++k) {
    Bytes plane(row * height);
    for (std::size_t i = 0; i < plane.size(); ++i)
      plane[i] = static_cast<std::uint8_t>(i % 7 < 4 ? 0x55 * (k + 1) : i * 13);
    out.push_back(plane);
  }
  return out;
}

Bytes joined(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

sample_gif::Image gif_image(std::uint16_t width, std::uint16_t height, Bytes values) {
  sample_gif::Image image;
  image.width = width;
  image.height = height;
  image.pixels = std::move(values);
  return image;
}

// A PCX of drawn pixel values (below `colours`), each plane line padded as encoders do;
// the header's colour map is the sample one unless the picture takes none.
sample_pcx::Pcx pcx_drawn(std::uint16_t width, std::uint16_t height, std::uint8_t bits,
                          std::uint8_t planes, unsigned colours, bool colour_map = true) {
  sample_pcx::Pcx p;
  p.width = width;
  p.height = height;
  p.bits = bits;
  p.planes = planes;
  if (colour_map) p.colour_map = sample_pcx::sample_map();
  p.bytes_per_line = sample_pcx::default_bytes_per_line(width, bits);
  p.lines = sample_pcx::scan_lines(pixels(width, height, colours), width, height, bits, planes,
                                   p.bytes_per_line);
  return p;
}

// The picture seeds: one small file of each format and kind the readers take, and the
// refusals worth starting from, each made when its folder is written.
struct Seed {
  const char* name;
  Bytes (*make)();
};

const Seed picture_seeds[] = {
    // 256 colours, a global map
    {"gif_256.gif",
     [] {
       sample_gif::Gif g;
       g.global_map = sample_gif::ramp_map(256);
       g.images.push_back(gif_image(12, 8, pixels(12, 8, 256)));
       return sample_gif::encode(g);
     }},
    // 4 colours, interlaced, a local map, extensions, a clear every few codes
    {"gif_interlaced_local.gif",
     [] {
       sample_gif::Gif g;
       g.version = "87a";
       g.global_map = sample_gif::ramp_map(2);
       sample_gif::Image image = gif_image(9, 11, pixels(9, 11, 4));
       image.interlaced = true;
       image.local_map = sample_gif::ramp_map(4);
       image.lzw.min_code_size = 2;
       image.lzw.clear_every = 20;
       image.block_size = 17;
       image.extensions = {sample_gif::graphic_control(1, 10, 3), sample_gif::comment("seed")};
       g.images.push_back(image);
       return sample_gif::encode(g);
     }},
    // 2 colours, two frames, the table filled and the clear deferred
    {"gif_2_frames.gif",
     [] {
       sample_gif::Gif g;
       g.global_map = sample_gif::ramp_map(2);
       sample_gif::Image image = gif_image(64, 40, sample_gif::sample_pixels(64, 40, 7, 2));
       image.lzw.min_code_size = 2;
       image.lzw.defer_clear = true;
       g.images.push_back(image);
       g.images.push_back(gif_image(3, 2, pixels(3, 2, 2)));
       return sample_gif::encode(g);
     }},
    // an image 0 pixels wide, refused as a picture without pixels
    {"gif_no_pixels.gif",
     [] {
       sample_gif::Gif g;
       g.global_map = sample_gif::ramp_map(4);
       sample_gif::Image image = gif_image(0, 3, {});
       image.lzw.min_code_size = 2;
       image.raw_data = {0x02, 0x8C, 0x0B, 0x00};  // clear, 1, 6, end
       g.images.push_back(image);
       return sample_gif::encode(g);
     }},
    // a code above the next code in the second row, refused as damaged data
    {"gif_code_above_next.gif",
     [] {
       sample_gif::Gif g;
       g.global_map = sample_gif::ramp_map(4);
       sample_gif::Image image = gif_image(3, 2, {});
       image.lzw.min_code_size = 2;
       // Clear, 1, 2, 3 at 3 bits fill the first row; then 13 and end at 4 bits: the next
       // code is 8.
       image.raw_data = {0x03, 0x8C, 0xD6, 0x05, 0x00};
       g.images.push_back(image);
       return sample_gif::encode(g);
     }},
    // 1 bit in 4 planes, 16 colours, odd width
    {"pcx_16_planar.pcx", [] { return sample_pcx::encode(pcx_drawn(21, 5, 1, 4, 16)); }},
    // 8 bits, runs across the plane parts of a line
    {"pcx_256.pcx",
     [] {
       sample_pcx::Pcx p = pcx_drawn(16, 6, 8, 1, 256);
       p.runs_cross_planes = true;
       return sample_pcx::encode(p);
     }},
    // 8 bits, version 5, the 256-colour palette at the end
    {"pcx_256_palette_at_end.pcx",
     [] {
       sample_pcx::Pcx p = pcx_drawn(12, 5, 8, 1, 256);
       p.trailer.push_back(0x0C);
       for (int i = 0; i < 768; ++i) p.trailer.push_back(static_cast<std::uint8_t>(i * 11 + i / 3));
       return sample_pcx::encode(p);
     }},
    // 24 bits, three planes of 8 bits (direct colour)
    {"pcx_24.pcx",
     [] {
       sample_pcx::Pcx p;
       p.width = 9;
       p.height = 4;
       p.bits = 8;
       p.planes = 3;
       p.bytes_per_line = sample_pcx::default_bytes_per_line(9, 8);
       p.lines = joined(planes(p.bytes_per_line, 4 * 3, 8, 1));
       return sample_pcx::encode(p);
     }},
    // 8 colours, three planes of 1 bit
    {"pcx_8_colours.pcx", [] { return sample_pcx::encode(pcx_drawn(19, 3, 1, 3, 8)); }},
    // 2 bits, one plane
    {"pcx_4.pcx", [] { return sample_pcx::encode(pcx_drawn(13, 4, 2, 1, 4, false)); }},
    // 2 bits, mode 'A', unpacked, CGA palette
    {"vendal_cga.pic",
     [] {
       samples::VendalSample v;
       v.width = 10;
       v.height = 4;
       v.plane_info = 0x02;
       v.video_mode = 'A';
       v.palette_type = 1;
       v.palette = {4, 1};
       v.planes = planes(10, 4, 2, 1);
       return samples::vendal_file(v);
     }},
    // 4 planes of 1 bit, mode 'M', packed blocks, 16 RGB colours
    {"vendal_packed_16.pic",
     [] {
       samples::VendalSample v;
       v.width = 24;
       v.height = 6;
       v.plane_info = 0x31;
       v.video_mode = 'M';
       v.palette_type = 5;
       for (int i = 0; i < 48; ++i) v.palette.push_back(static_cast<std::uint8_t>(i));
       v.planes = planes(24, 6, 1, 4);
       v.block_bytes = 10;
       return samples::vendal_file(v);
     }},
    // 8 bits, mode 'L', packed, EGA palette type on purpose
    {"vendal_256.pic",
     [] {
       samples::VendalSample v;
       v.width = 9;
       v.height = 7;
       v.plane_info = 0x08;
       v.video_mode = 'L';
       v.palette_type = 3;
       for (int i = 0; i < 16; ++i) v.palette.push_back(static_cast<std::uint8_t>(i * 4));
       v.planes = planes(9, 7, 8, 1);
       v.block_bytes = 40;
       return samples::vendal_file(v);
     }},
    // 8 bits in two planes, which has no way of colouring
    {"vendal_two_planes_of_8.pic",
     [] {
       samples::VendalSample v;
       v.width = 7;
       v.height = 3;
       v.plane_info = 0x18;
       v.video_mode = 'L';
       v.planes = planes(7, 3, 8, 2);
       return samples::vendal_file(v);
     }},
    // a CGA screen with the paint program's palette, packed
    {"bsave_cga.bsv",
     [] {
       std::vector<Bytes> rows(200, Bytes(80, 0));
       for (std::size_t y = 0; y < rows.size(); y += 7) rows[y].assign(80, 0x1B);
       Bytes screen = samples::bsave_screen_memory(samples::BsaveScreenKind::cga, rows);
       samples::put_bsave_signature(screen, 1, 3);
       return samples::bsave_packed_file(screen, 4000);
     }},
    // a Hercules screen, packed
    {"bsave_hercules.bsv",
     [] {
       std::vector<Bytes> herc(348, Bytes(90, 0));
       herc[5].assign(90, 0xF0);
       return samples::bsave_packed_file(
           samples::bsave_screen_memory(samples::BsaveScreenKind::hercules, herc), 8000);
     }},
    // form A, the planes as they are
    {"block_plain.blk",
     [] {
       const samples::BlockSample s{
           .width = 12, .height = 5, .x_origin = 3, .y_origin = 4, .plane_info = 0x01};
       return samples::block_plain_file(s, joined(planes(12, 5, 1, 1)));
     }},
    // form B, one run stream over two planes
    {"block_packed.blk",
     [] {
       const samples::BlockSample s{
           .width = 12, .height = 5, .x_origin = 3, .y_origin = 4, .plane_info = 0x12};
       return samples::block_packed_file(s,
                                         samples::pack_stream(joined(planes(12, 5, 2, 2)), 0xC7));
     }},
};

void pictures(const fs::path& folder) {
  for (const Seed& seed : picture_seeds) write(folder, seed.name, seed.make());
}

// A Targa source: the header, an optional id and colour map, the pixels: 16-bit, or
// for depth 24 and 32 blue, green, red (and a fourth byte), in the stored order the
// descriptor gives (the pixels are not reordered: a fuzz seed needs no true picture).
Bytes targa(std::uint16_t width, std::uint16_t height, std::uint8_t id_length,
            std::uint16_t map_length, unsigned seed, std::uint8_t depth = 16,
            std::uint8_t descriptor = 0) {
  auto h = formats::targa_header_for(width, height);
  h.id_length = id_length;
  h.colour_map_type = map_length != 0 ? 1 : 0;
  h.colour_map_length = map_length;
  h.colour_map_entry_bits = map_length != 0 ? 24 : 0;
  h.pixel_depth = depth;
  h.descriptor = descriptor;
  const std::string header = sample_targa::header_bytes(h);
  Bytes out(header.begin(), header.end());
  out.insert(out.end(), id_length + std::size_t{map_length} * 3, 0x42);
  for (std::uint32_t i = 0; i < std::uint32_t{width} * height; ++i) {
    const std::uint32_t x = i % width, y = i / width;
    if (depth == 24 || depth == 32) {
      out.push_back(static_cast<std::uint8_t>((x + y + seed) * 8));
      out.push_back(static_cast<std::uint8_t>(y * 255 / height));
      out.push_back(static_cast<std::uint8_t>(x * 255 / width));
      if (depth == 32) out.push_back(static_cast<std::uint8_t>(i));
      continue;
    }
    const auto c = static_cast<std::uint16_t>(((x * 31 / width) << 10) | ((y * 31 / height) << 5) |
                                              ((x + y + seed) % 32) | (i % 5 == 0 ? 0x8000 : 0));
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

Bytes with_switches(std::uint8_t switches, const Bytes& file) {
  Bytes out{switches};
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
    return 1;
  }
  const fs::path root(argv[1]);
  pictures(root / "load_picture_fuzz");
  pictures(root / "export_fuzz");

  const fs::path kelvat = root / "kelvat_fuzz";
  write(kelvat, "plain_l.bin", with_switches(0x00, targa(8, 5, 0, 0, 1)));
  write(kelvat, "id_and_map_m.bin", with_switches(0x01, targa(6, 4, 5, 4, 2)));
  write(kelvat, "gradient_g.bin", with_switches(0x02, targa(32, 16, 0, 0, 3)));
  write(kelvat, "few_colours_switches.bin", with_switches(0x3C, targa(3, 3, 0, 0, 4)));
  write(kelvat, "top_left_g.bin", with_switches(0x02, targa(9, 4, 0, 0, 5, 16, 0x20)));
  write(kelvat, "true_colour_24_top_left_l.bin",
        with_switches(0x00, targa(7, 5, 0, 0, 6, 24, 0x20)));
  write(kelvat, "true_colour_32_mirrored_m.bin",
        with_switches(0x01, targa(6, 4, 3, 2, 7, 32, 0x38)));

  const fs::path words = root / "command_line_fuzz";
  const char* lines[] = {
      "*.pic",
      "a.pic b*.tga",
      "frame1.pic+3",
      "frame9+2 pic+1",
      "sub\\*.* sub/x?.tga",
      "c:*.pic /s -v:m",
      "f09.pic+4 *.p?c+2",
      "a1b9+3 x99+2",
      "verylongname.withalongextension+2 ????????.???",
      "sub\\deeper\\*.pic sub\\deeper\\a.pic+2 \"*.tga\"",
  };
  int n = 0;
  for (const char* line : lines) write(words, "words_" + std::to_string(n++) + ".txt", text(line));
  return 0;
}
