/*
 * Computes the Targa bytes a picture should give and runs the real export for comparison. The
 * expected side works in host memory alone: expected_file gets each pixel's value from the plane
 * bytes through pixel_value, looks it up in the caller's colours and appends the result to
 * targa_header. The other side, export_source, copies the same PictureSource into a picture on the
 * test PC, exports it and reads the file back. The colour helpers do their own arithmetic instead
 * of calling the exporter's.
 */
#include "tests/zorvel/zorvel_fixture.h"

#include <gtest/gtest.h>

#include "lib/files/transfers.h"
#include "lib/memory/near_heap.h"
#include "lib/picture/picture.h"
#include "samples/sample_planes.h"
#include "tests/support/memory_bytes.h"
#include "zorvel/targa_export.h"
#include "zorvel/zorvel_driver.h"

namespace zorvel_test {

std::string targa_header(std::uint16_t width, std::uint16_t height) {
  std::string h(18, '\0');
  // Image type 2 is uncompressed true colour; sizes follow low byte first, so 320 is 40 01.
  h[2] = 2;
  h[12] = static_cast<char>(width & 0xFF);
  h[13] = static_cast<char>(width >> 8);
  h[14] = static_cast<char>(height & 0xFF);
  h[15] = static_cast<char>(height >> 8);
  h[16] = 16;
  return h;
}

std::string words(const std::vector<std::uint16_t>& values) {
  std::string s;
  for (std::uint16_t v : values) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  }
  return s;
}

std::string targa_file(std::uint16_t width, std::uint16_t height,
                       const std::vector<std::uint16_t>& pixels) {
  return targa_header(width, height) + words(pixels);
}

// Five bits each of red, green and blue from bit 10 down. Entry 6, 0x5540, is 21, 10, 0, whereas
// rgb6(42, 21, 0) rounds green up to 11 and gives 0x5560.
const std::uint16_t standard_colours[16] = {0x0000, 0x0015, 0x02A0, 0x02B5, 0x5400, 0x5415,
                                            0x5540, 0x56B5, 0x294A, 0x295F, 0x2BEA, 0x2BFF,
                                            0x7D4A, 0x7D5F, 0x7FEA, 0x7FFF};

// Bits 0 to 2 of k add 21 to a component and bits 3 to 5 add 10; higher bits are ignored. 20 sets
// bits 2 and 4: red 21, green 10, so 0x5540.
std::uint16_t ega_colour(unsigned k) {
  auto c = [k](unsigned hi, unsigned lo) { return 21 * ((k >> hi) & 1) + 10 * ((k >> lo) & 1); };
  return static_cast<std::uint16_t>(c(2, 5) * 1024 + c(1, 4) * 32 + c(0, 3));
}

std::uint16_t rgb6(unsigned r, unsigned g, unsigned b) {
  // Halves round up, so 21 becomes 11; the cap keeps 63 from giving 32 and spilling into the next
  // component.
  auto five = [](unsigned c) { return (c + 1) / 2 > 31 ? 31u : (c + 1) / 2; };
  return static_cast<std::uint16_t>(five(r) * 1024 + five(g) * 32 + five(b));
}

const std::uint8_t default_16_rgb6[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

std::uint16_t default_256(unsigned i) {
  const auto& first16 = default_16_rgb6;
  if (i < 16) return rgb6(first16[i][0], first16[i][1], first16[i][2]);
  if (i < 64) {
    // Sixteen steps from 3 to 63 in two components at once; from entry 64 on, ramps of 64 steps
    // from 0 in one.
    const unsigned v = 3 + 4 * (i % 16);
    if (i < 32) return rgb6(v, v, 0);
    if (i < 48) return rgb6(0, v, v);
    return rgb6(v, 0, v);
  }
  const unsigned v = i % 64;
  if (i < 128) return rgb6(v, 0, 0);
  if (i < 192) return rgb6(0, v, 0);
  return rgb6(0, 0, v);
}

std::uint32_t row_bytes(const PictureSource& s) {
  return (std::uint32_t{s.width} * s.bits + 7) / 8;
}

unsigned pixel_value(const PictureSource& s, std::uint32_t x, std::uint32_t y) {
  unsigned value = 0;
  for (unsigned p = 0; p <= s.extra_planes; ++p) {
    // Bit by bit, most significant first: a field of 3, 5, 6 or 7 bits may go on into
    // the next byte.
    unsigned field = 0;
    for (unsigned j = 0; j < s.bits; ++j) {
      const std::uint32_t at = x * s.bits + j;
      field = field << 1 | ((s.planes[p][y * row_bytes(s) + at / 8] >> (7 - at % 8)) & 1);
    }
    // Plane 0 holds the lowest bits: with two planes of 2 bits, fields 1 and 2 make 1 | 2 << 2 =
    // 9.
    value |= field << (p * s.bits);
  }
  return value;
}

std::vector<Bytes> planes_for(std::uint16_t width, std::uint16_t height, std::uint8_t bits,
                              std::uint8_t extra_planes, unsigned (*value)(unsigned, unsigned)) {
  return samples::drawn_planes(width, height, bits, extra_planes + 1u, value);
}

ExportRun export_source(const PictureSource& s, test_pc::TestPc& pc) {
  ExportRun out;
  pc.data = zorvel::program_data();
  pc.run([&] {
    lib::near_ptr picture = lib::picture_create(s.width, s.height, s.bits, s.extra_planes);
    const lib::Picture& p = lib::picture_at(picture);
    for (unsigned k = 0; k <= s.extra_planes; ++k) {
      const auto seg = static_cast<lib::segment_t>(p.data_seg + k * p.plane_paras);
      // Through host spans: a plane may be larger than one segment window.
      if (!s.planes[k].empty())
        std::copy(s.planes[k].begin(), s.planes[k].end(),
                  lib::far_bytes(seg, 0, s.planes[k].size()));
    }
    // A negative kind leaves the picture without a palette block. The payload is stored at its
    // given length, so tests can pass one that is too short.
    if (s.palette_kind >= 0) {
      const lib::near_ptr info = lib::near_alloc(static_cast<std::uint16_t>(1 + s.payload.size()));
      lib::set_near_byte(info, static_cast<std::uint8_t>(s.palette_kind));
      test_pc::put_near(lib::palette_payload(info),
                        std::string(s.payload.begin(), s.payload.end()));
      lib::picture_at(picture).palette_info = info;
    }
    test_pc::NearString name("o.tga");
    const std::uint16_t handle = lib::file_open(name, "wb");
    ASSERT_NE(handle, 0);
    zorvel::prepare_targa_header();
    out.status = zorvel::export_picture(handle, picture);
    lib::file_close(handle);
    lib::picture_free(picture);
  });
  // Read whatever the status, so that a refused export can be checked for an empty file.
  out.file = pc.dir.read("o.tga");
  return out;
}

ExportRun export_source(const PictureSource& s) {
  test_pc::TestPc pc;
  return export_source(s, pc);
}

std::string expected_file(const PictureSource& s, const std::vector<std::uint16_t>& colours) {
  std::string out = targa_header(s.width, s.height);
  out.reserve(out.size() + 2u * s.width * s.height);
  for (std::uint32_t y = 0; y < s.height; ++y)
    for (std::uint32_t x = 0; x < s.width; ++x) {
      // at() throws on a value beyond the table instead of reading outside it.
      const std::uint16_t c = colours.at(pixel_value(s, x, y));
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>(c >> 8);
    }
  return out;
}

}  // namespace zorvel_test
