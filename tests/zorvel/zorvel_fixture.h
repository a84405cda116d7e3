// What the ZORVEL tests build on: Targa bytes as strings, a reference pixel reader
// that knows only the Picture layout (no graphics kernel), the built-in colours as
// the published tables give them, and a run of export_picture on a picture made from
// plane bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_pc.h"

namespace zorvel_test {

using Bytes = std::vector<std::uint8_t>;

std::string targa_header(std::uint16_t width, std::uint16_t height);
// Little-endian 16-bit words.
std::string words(const std::vector<std::uint16_t>& values);
std::string targa_file(std::uint16_t width, std::uint16_t height,
                       const std::vector<std::uint16_t>& pixels);

// The 16 standard colours and the CGA palette rows as listed for the EGA and CGA.
extern const std::uint16_t standard_colours[16];
std::uint16_t ega_colour(unsigned k);
// A 6-bit palette entry as the 15-bit colour the export gives it.
std::uint16_t rgb6(unsigned r, unsigned g, unsigned b);
// The 256-colour default palette's colours, from its published description, and the
// 6-bit red, green and blue of its first 16 entries.
std::uint16_t default_256(unsigned index);
extern const std::uint8_t default_16_rgb6[16][3];

struct PictureSource {
  std::uint16_t width = 0, height = 0;
  std::uint8_t bits = 1, extra_planes = 0;
  std::vector<Bytes> planes;  // each row bytes x height, row 0 (bottom) first
  int palette_kind = -1;      // -1: no palette block
  Bytes payload;              // the block's payload, as long as given
};

// Row bytes of one plane, as the Picture layout has them.
std::uint32_t row_bytes(const PictureSource& s);
// The pixel value at (x, y) from the plane bytes, each plane's field read as the
// row's bits run on, most significant first.
unsigned pixel_value(const PictureSource& s, std::uint32_t x, std::uint32_t y);
// Planes for a picture whose pixel values come from value(x, y).
std::vector<Bytes> planes_for(std::uint16_t width, std::uint16_t height, std::uint8_t bits,
                              std::uint8_t extra_planes, unsigned (*value)(unsigned, unsigned));

struct ExportRun {
  std::uint16_t status = 0xFFFF;
  std::string file;
};
// export_picture of the picture into "o.tga" on a fresh PC (with pc's profile).
ExportRun export_source(const PictureSource& s, test_pc::TestPc& pc);
ExportRun export_source(const PictureSource& s);

// The whole file the export should give, from the reference reader and a colour table.
std::string expected_file(const PictureSource& s, const std::vector<std::uint16_t>& colours);

}  // namespace zorvel_test
