/*
 * Builds a whole picture file in memory: encode lays out the 128-byte header, run-length codes the
 * scan lines one by one and appends the trailer unchanged. scan_lines makes the unpacked bytes
 * that encode takes as its lines, so both must be given the same bits, planes and bytes per line.
 * encode replaces a bytes_per_line of 0 with default_bytes_per_line, but scan_lines has no such
 * default, so its caller works the width out first.
 */
#include "samples/sample_pcx.h"

namespace sample_pcx {
namespace {

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

std::uint16_t default_bytes_per_line(std::uint16_t width, std::uint8_t bits) {
  // 17 pixels of 1 bit need 3 bytes, which the next line rounds up to 4.
  const std::uint32_t row = (std::uint32_t{width} * bits + 7) / 8;
  return static_cast<std::uint16_t>((row + 1) & ~1u);
}

Bytes rle_encode(std::span<const std::uint8_t> data) {
  Bytes out;
  for (std::size_t i = 0; i < data.size();) {
    std::size_t n = 1;
    while (i + n < data.size() && n < 63 && data[i + n] == data[i]) ++n;
    // The count sits in the low six bits under 0xC0, hence the limit of 63. A lone 0xC5 goes out
    // as C1 C5, since by itself it would read as a count; a lone 05 stays one byte.
    if (n > 1 || data[i] >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | n));
    out.push_back(data[i]);
    i += n;
  }
  return out;
}

Bytes encode(const Pcx& p) {
  const std::uint16_t bpl =
      p.bytes_per_line ? p.bytes_per_line : default_bytes_per_line(p.width, p.bits);
  Bytes b(128, 0);
  b[0] = 0x0A;
  b[1] = p.version;
  b[2] = 1;
  b[3] = p.bits;
  put16(b, 4, p.xmin);
  put16(b, 6, p.ymin);
  // The header holds the last column and row, not the size: xmin 10 and width 100 give 109.
  put16(b, 8, static_cast<std::uint16_t>(p.xmin + p.width - 1));
  put16(b, 10, static_cast<std::uint16_t>(p.ymin + p.height - 1));
  put16(b, 12, 72);
  put16(b, 14, 72);
  for (int i = 0; i < 48; ++i) b[16 + i] = p.colour_map[i];
  b[65] = p.planes;
  put16(b, 66, bpl);
  put16(b, 68, 1);
  const std::size_t line = std::size_t{p.planes} * bpl;
  // An incomplete line at the end is left out, and line > 0 keeps zero planes from looping
  // forever.
  for (std::size_t at = 0; at + line <= p.lines.size() && line > 0; at += line) {
    const std::span<const std::uint8_t> whole(p.lines.data() + at, line);
    if (p.runs_cross_planes) {
      const Bytes e = rle_encode(whole);
      b.insert(b.end(), e.begin(), e.end());
    } else {
      for (std::size_t k = 0; k < p.planes; ++k) {
        const Bytes e = rle_encode(whole.subspan(k * bpl, bpl));
        b.insert(b.end(), e.begin(), e.end());
      }
    }
  }
  b.insert(b.end(), p.trailer.begin(), p.trailer.end());
  return b;
}

Bytes scan_lines(std::span<const std::uint8_t> pixels, std::uint16_t width, std::uint16_t height,
                 std::uint8_t bits, std::uint8_t planes, std::uint16_t bytes_per_line) {
  Bytes out(std::size_t{height} * planes * bytes_per_line, 0);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t k = 0; k < planes; ++k) {
      std::uint8_t* part = out.data() + (y * planes + k) * bytes_per_line;
      for (std::size_t x = 0; x < width; ++x) {
        // With bits = 1, value 5 (binary 101) sets its bit in planes 0 and 2 and leaves plane 1
        // clear.
        const unsigned v = (pixels[y * width + x] >> (k * bits)) & ((1u << bits) - 1);
        // Bit by bit, most significant first: a pixel may straddle two bytes.
        for (unsigned j = 0; j < bits; ++j) {
          const std::size_t at = x * bits + j;
          if ((v >> (bits - 1 - j)) & 1)
            part[at / 8] = static_cast<std::uint8_t>(part[at / 8] | (0x80 >> (at % 8)));
        }
      }
    }
  }
  return out;
}

std::array<std::uint8_t, 48> sample_map() {
  std::array<std::uint8_t, 48> m{};
  for (int i = 0; i < 16; ++i) {
    m[3 * i] = static_cast<std::uint8_t>(i * 17);
    m[3 * i + 1] = static_cast<std::uint8_t>(255 - i * 13);
    m[3 * i + 2] = static_cast<std::uint8_t>(i * 71 + 5);
  }
  return m;
}

}  // namespace sample_pcx
