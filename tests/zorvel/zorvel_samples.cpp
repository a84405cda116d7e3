/*
 * Each builder makes its pixel values by a small formula, hands them to a sample writer for the
 * input bytes, and puts the same values through a table of 16-bit colours for the Targa file
 * expected back. GIF, PCX and BSAVE samples reach that file through from_top_first; Vendal and
 * block samples describe their planes in a PictureSource for expected_file. vendal_of stands apart
 * and returns input bytes alone.
 */
#include "tests/zorvel/zorvel_samples.h"

#include <cstdint>

#include "samples/sample_block.h"
#include "samples/sample_bsave.h"
#include "samples/sample_gif.h"
#include "samples/sample_pcx.h"
#include "samples/sample_vendal.h"
#include "tests/zorvel/zorvel_fixture.h"

namespace zorvel_test {

namespace {

template <typename B>
std::string str(const B& b) {
  // The iterator pair keeps zero bytes, where a C string would end.
  return std::string(b.begin(), b.end());
}

// The Targa file of pixel values given top row first (as GIF, PCX and screens store
// them): the file starts with the bottom row.
std::string from_top_first(std::uint16_t w, std::uint16_t h, const Bytes& values,
                           const std::vector<std::uint16_t>& colours) {
  std::vector<std::uint16_t> pixels;
  // With h = 23 the first row written is source row 22. A value with no entry in colours makes
  // at() throw.
  for (unsigned r = 0; r < h; ++r)
    for (unsigned x = 0; x < w; ++x) pixels.push_back(colours.at(values[(h - 1 - r) * w + x]));
  return targa_file(w, h, pixels);
}

// Lays a GIF's map over the default palette from entry `first` on; the other entries keep their
// defaults. c[first + i] is unchecked, so the map must end by entry 255: 240 + 16 colours just
// fits.
std::vector<std::uint16_t> map_colours(const Bytes& map, unsigned first) {
  std::vector<std::uint16_t> c(256);
  for (unsigned i = 0; i < 256; ++i) c[i] = default_256(i);
  for (unsigned i = 0; 3 * i < map.size(); ++i)
    c[first + i] = rgb6(map[3 * i] >> 2, map[3 * i + 1] >> 2, map[3 * i + 2] >> 2);
  return c;
}

}  // namespace

std::string vendal_of(std::uint16_t width, std::uint16_t height, std::uint8_t plane_info) {
  samples::VendalSample v;
  v.width = width;
  v.height = height;
  v.plane_info = plane_info;
  const unsigned bits = plane_info & 0x0F, planes = (plane_info >> 4) + 1u;
  // Rows are rounded up to whole bytes before the height multiplies them: 30 pixels of 1 bit take
  // (30 + 7) / 8 = 4 bytes, so 11 rows take 44 a plane.
  v.planes.assign(planes, samples::Bytes((std::size_t{width} * bits + 7) / 8 * height, 0x3C));
  const samples::Bytes b = samples::vendal_file(v);
  return {b.begin(), b.end()};
}

Sample gif_sample(unsigned seed) {
  const std::uint16_t w = 37, h = 23;
  sample_gif::Gif gif;
  gif.global_map = sample_gif::ramp_map(256);
  sample_gif::Image image;
  image.width = w, image.height = h;
  image.pixels = sample_gif::sample_pixels(w, h, seed);
  gif.images.push_back(image);
  return {"pic" + std::to_string(seed) + ".gif", str(sample_gif::encode(gif)),
          from_top_first(w, h, image.pixels, map_colours(gif.global_map, 0))};
}

Sample gif_small_map_sample() {
  const std::uint16_t w = 20, h = 9;
  sample_gif::Gif gif;
  gif.global_map = sample_gif::ramp_map(16);
  sample_gif::Image image;
  image.width = w, image.height = h;
  image.interlaced = true;
  Bytes values(w * h);
  // Rows 0 to 3 start with values 0, 4, 8 and 12, so a mix-up among neighbouring interlaced rows
  // changes the picture.
  for (unsigned i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>((i * 5) % 16);
  image.pixels = values;  // the writer stores them in the four-pass order
  gif.images.push_back(image);
  // Colour v of the map is palette entry 240 + v.
  Bytes raised(values);
  // Only the expected side is raised: the file holds 0 to 15, and its value 15 must come out as
  // palette entry 255.
  for (std::uint8_t& v : raised) v = static_cast<std::uint8_t>(v + 240);
  return {"small.gif", str(sample_gif::encode(gif)),
          from_top_first(w, h, raised, map_colours(gif.global_map, 240))};
}

Sample pcx_sample(unsigned seed) {
  const std::uint16_t w = 45, h = 17;
  sample_pcx::Pcx pcx;
  pcx.width = w, pcx.height = h, pcx.bits = 1, pcx.planes = 4;
  pcx.colour_map = sample_pcx::sample_map();
  Bytes values(w * h);
  for (unsigned i = 0; i < values.size(); ++i)
    values[i] = static_cast<std::uint8_t>((i / 3 + seed * (i % 7)) % 16);
  // Set before scan_lines, which lays out the planes by this line length.
  pcx.bytes_per_line = sample_pcx::default_bytes_per_line(w, 1);
  pcx.lines = sample_pcx::scan_lines(values, w, h, 1, 4, pcx.bytes_per_line);
  std::vector<std::uint16_t> colours;
  for (unsigned i = 0; i < 16; ++i)
    colours.push_back(rgb6(pcx.colour_map[3 * i] >> 2, pcx.colour_map[3 * i + 1] >> 2,
                           pcx.colour_map[3 * i + 2] >> 2));
  return {"board" + std::to_string(seed) + ".pcx", str(sample_pcx::encode(pcx)),
          from_top_first(w, h, values, colours)};
}

Sample vendal_sample(bool packed) {
  samples::VendalSample v;
  // 0x31 means 1 bit in 3 + 1 planes and must agree with the 1 and 3 given to PictureSource below.
  v.width = 30, v.height = 11, v.plane_info = 0x31, v.video_mode = 'M', v.palette_type = 5;
  // Components stay below 64, so they go to rgb6 unshifted, unlike the 8-bit GIF and PCX maps.
  for (unsigned i = 0; i < 48; ++i) v.palette.push_back(static_cast<std::uint8_t>((i * 11) % 64));
  PictureSource s{
      v.width,
      v.height,
      1,
      3,
      planes_for(v.width, v.height, 1, 3, [](unsigned x, unsigned y) { return (x / 2 + y) % 16; }),
      -1,
      {}};
  v.planes = s.planes;
  if (packed) v.block_bytes = 100;
  std::vector<std::uint16_t> colours;
  for (unsigned i = 0; i < 16; ++i)
    colours.push_back(rgb6(v.palette[3 * i], v.palette[3 * i + 1], v.palette[3 * i + 2]));
  return {packed ? "packed.pic" : "plain.pic", str(samples::vendal_file(v)),
          expected_file(s, colours)};
}

Sample bsave_sample() {
  const std::uint16_t w = 320, h = 200;
  Bytes values(w * h);
  std::vector<Bytes> rows;
  for (unsigned y = 0; y < h; ++y) {
    Bytes row(80, 0);
    for (unsigned x = 0; x < w; ++x) {
      const unsigned v = (x / 10 + y / 10) % 4;
      values[y * w + x] = static_cast<std::uint8_t>(v);
      // Four pixels share a byte, leftmost in the top two bits: x = 5 goes to byte 1, shifted by
      // 4. The OR needs the row to start as zeros.
      row[x / 4] |= static_cast<std::uint8_t>(v << (6 - 2 * (x % 4)));
    }
    rows.push_back(row);
  }
  Bytes screen = samples::bsave_screen_memory(samples::BsaveScreenKind::cga, rows);
  samples::put_bsave_signature(screen, 1, 9);
  // Palette 1 (green, red, brown) over background 9.
  const std::vector<std::uint16_t> colours{standard_colours[9], standard_colours[2],
                                           standard_colours[4], standard_colours[6]};
  return {"screen.bsv", str(samples::bsave_file(screen)), from_top_first(w, h, values, colours)};
}

Sample block_sample(bool packed) {
  samples::BlockSample b;
  b.width = 26, b.height = 7, b.plane_info = 0x11;  // 1 bit, two planes
  PictureSource s{b.width,
                  b.height,
                  1,
                  1,
                  planes_for(b.width, b.height, 1, 1,
                             [](unsigned x, unsigned y) { return (x * y + x / 3) % 4; }),
                  -1,
                  {}};
  // All of plane 0 comes before plane 1, and the packed form packs both as one stream.
  Bytes all = s.planes[0];
  all.insert(all.end(), s.planes[1].begin(), s.planes[1].end());
  const Bytes file = packed ? samples::block_packed_file(b, samples::pack_stream(all, 0xC7))
                            : samples::block_plain_file(b, all);
  return {packed ? "tiles.blp" : "tiles.blk", str(file),
          expected_file(s, {0x0000, 0x02B5, 0x5400, 0x56B5})};
}

std::vector<Sample> one_of_each() {
  return {gif_sample(1),       gif_small_map_sample(), pcx_sample(1),       vendal_sample(false),
          vendal_sample(true), bsave_sample(),         block_sample(false), block_sample(true)};
}

}  // namespace zorvel_test
