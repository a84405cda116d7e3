/*
 * Builds GIF files as bytes from a description that also sets when clear codes come, how the data
 * is cut and which end marks are written. For each image, encode puts the rows in file order,
 * lzw_encode turns them into codes that CodeWriter packs into bytes, and sub_blocks frames the
 * result; raw image data skips that path. The maps and pixels made here depend only on their
 * arguments, so a picture can be made again.
 */
#include "samples/sample_gif.h"

#include <algorithm>
#include <stdexcept>

namespace sample_gif {

// Codes fill each byte from its low bit up: 4 and then 1, at 3 bits each, give 4 + (1 << 3) = 12.
// At most 7 bits wait between calls.
void CodeWriter::put(std::uint32_t code, unsigned size) {
  acc_ |= std::uint64_t{code & ((1u << size) - 1)} << bits_;
  bits_ += size;
  while (bits_ >= 8) {
    out_.push_back(static_cast<std::uint8_t>(acc_));
    acc_ >>= 8;
    bits_ -= 8;
  }
}

// Works on a copy, so the unfinished last byte, its high bits 0, is not added to the writer
// itself.
Bytes CodeWriter::bytes() const {
  Bytes b = out_;
  if (bits_ > 0) b.push_back(static_cast<std::uint8_t>(acc_));
  return b;
}

// Each code stands for the longest string already in the table, and that string plus the next
// pixel becomes a new entry. A pixel's value is its own code, so pixels must be below 1 <<
// min_code_size.
Bytes lzw_encode(std::span<const std::uint8_t> pixels, const LzwOptions& o) {
  const unsigned m = o.min_code_size;
  if (m < 2 || m > 11) throw std::invalid_argument("minimum code size");
  const std::uint32_t clear = 1u << m;
  const std::uint32_t end = clear + 1;
  constexpr std::uint32_t max_codes = 4096;
  // child[prefix * 256 + byte]: the code of that string, 0 when not in the table.
  std::vector<std::uint16_t> child(std::size_t{max_codes} * 256, 0);
  unsigned size = m + 1;
  std::uint32_t next = clear + 2;
  CodeWriter out;
  // Table, width and next code go back together, as the decoder does on a clear code. The clear
  // itself must be put out first, at the old width.
  auto restart = [&] {
    std::fill(child.begin(), child.end(), std::uint16_t{0});
    size = m + 1;
    next = clear + 2;
  };

  if (o.clear_at_start) out.put(clear, size);
  if (!pixels.empty()) {
    std::uint32_t prefix = pixels[0];
    std::size_t codes = 0;
    for (std::size_t i = 1; i < pixels.size(); ++i) {
      const std::uint8_t p = pixels[i];
      const std::uint16_t c = child[std::size_t{prefix} * 256 + p];
      // 0 can mean "absent" because entries are numbered from clear + 2, which is at least 6.
      if (c != 0) {
        prefix = c;
        continue;
      }
      out.put(prefix, size);
      ++codes;
      // With m = 2 the entries 6, 7 and 8 are made at 3 bits; storing 8 takes next to 9, so the
      // code after that has 4 bits.
      if (next < max_codes) {
        child[std::size_t{prefix} * 256 + p] = static_cast<std::uint16_t>(next++);
        // The decoder defines each entry one code later than this side, so it widens
        // its codes when its next code reaches the limit: one step after ours.
        if (next > (1u << size) && size < 12) ++size;
      } else if (!o.defer_clear) {
        // The table is full here. With defer_clear it stays frozen instead, and codes go on at 12
        // bits.
        out.put(clear, size);
        restart();
      }
      if (o.clear_every != 0 && codes % o.clear_every == 0) {
        out.put(clear, size);
        restart();
      }
      // The code just put out does not cover p, so the next string starts with it.
      prefix = p;
    }
    // The string still open has not been written yet. Pixels 0, 1, 2 with m = 2 leave next at 8,
    // so this code has 3 bits and the end code 4.
    out.put(prefix, size);
    // The decoder adds an entry for that last code too, and may widen before the end code.
    if (next == (1u << size) && size < 12) ++size;
  }
  if (o.end_code) out.put(end, size);
  return out.bytes();
}

// The length of a block is one byte and a length of 0 ends the chain, hence the range 1 to 255.
// 600 bytes at 255 become blocks of 255, 255 and 90; empty data gives just the terminator.
Bytes sub_blocks(std::span<const std::uint8_t> data, std::size_t block_size, bool terminator) {
  if (block_size == 0 || block_size > 255) throw std::invalid_argument("block size");
  Bytes b;
  for (std::size_t at = 0; at < data.size(); at += block_size) {
    const std::size_t n = std::min(block_size, data.size() - at);
    b.push_back(static_cast<std::uint8_t>(n));
    b.insert(b.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
             data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  if (terminator) b.push_back(0);
  return b;
}

Extension graphic_control(std::uint8_t flags, std::uint16_t delay, std::uint8_t transparent) {
  return {0xF9,
          {{flags, static_cast<std::uint8_t>(delay), static_cast<std::uint8_t>(delay >> 8),
            transparent}}};
}

// An empty text gives no blocks, so encode writes only the terminator after the label.
Extension comment(const std::string& text) {
  Extension e{0xFE, {}};
  for (std::size_t at = 0; at < text.size(); at += 255) {
    const std::string part = text.substr(at, 255);
    e.blocks.emplace_back(part.begin(), part.end());
  }
  return e;
}

namespace {

void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The size field of a map of `bytes` bytes: N = 2 << field.
std::uint8_t map_field(const Bytes& map) {
  // The division drops a remainder, which the size check below catches. 768 bytes give n = 256 and
  // field 7.
  const std::size_t n = map.size() / 3;
  for (std::uint8_t f = 0; f < 8; ++f)
    if ((std::size_t{2} << f) == n && map.size() == 3 * n) return f;
  throw std::invalid_argument("a colour map holds 3 x 2^k bytes, k 1 to 8");
}

}  // namespace

// Gathers the rows in the order of the four passes: a height of 10 gives 0, 8, 4, 2, 6, 1, 3, 5,
// 7, 9. pixels must hold width * height bytes.
Bytes interlace(std::span<const std::uint8_t> pixels, std::uint16_t width, std::uint16_t height) {
  static constexpr unsigned first[4] = {0, 4, 2, 1};
  static constexpr unsigned step[4] = {8, 8, 4, 2};
  Bytes out;
  out.reserve(pixels.size());
  for (int pass = 0; pass < 4; ++pass)
    for (unsigned r = first[pass]; r < height; r += step[pass])
      out.insert(out.end(), pixels.begin() + std::ptrdiff_t{r} * width,
                 pixels.begin() + std::ptrdiff_t{r + 1} * width);
  return out;
}

Bytes encode(const Gif& gif) {
  const std::string signature = "GIF" + gif.version;
  Bytes b(signature.begin(), signature.end());
  // A screen size of 0 takes the first image's, so a 0 cannot be written while there is an image
  // with a size.
  const std::uint16_t sw = gif.screen_width     ? gif.screen_width
                           : gif.images.empty() ? 0
                                                : gif.images[0].width;
  const std::uint16_t sh = gif.screen_height    ? gif.screen_height
                           : gif.images.empty() ? 0
                                                : gif.images[0].height;
  put16(b, sw);
  put16(b, sh);
  std::uint8_t flags = 0x70;  // 8-bit colour resolution
  if (!gif.global_map.empty()) flags |= 0x80 | map_field(gif.global_map);
  b.push_back(flags);
  b.push_back(gif.background);
  b.push_back(0);
  b.insert(b.end(), gif.global_map.begin(), gif.global_map.end());

  for (const Image& image : gif.images) {
    for (const Extension& e : image.extensions) {
      b.push_back(0x21);
      b.push_back(e.label);
      for (const Bytes& block : e.blocks) {
        // Blocks must hold 1 to 255 bytes: the length is cut to one byte, and a 0 would read as
        // the end of the extension.
        b.push_back(static_cast<std::uint8_t>(block.size()));
        b.insert(b.end(), block.begin(), block.end());
      }
      b.push_back(0);
    }
    b.push_back(0x2C);
    put16(b, image.left);
    put16(b, image.top);
    put16(b, image.width);
    put16(b, image.height);
    std::uint8_t iflags = image.interlaced ? 0x40 : 0;
    if (!image.local_map.empty()) iflags |= 0x80 | map_field(image.local_map);
    b.push_back(iflags);
    b.insert(b.end(), image.local_map.begin(), image.local_map.end());
    b.push_back(image.lzw.min_code_size);
    // Raw data replaces everything after the code size, so it must bring its own block lengths and
    // terminator.
    if (!image.raw_data.empty()) {
      b.insert(b.end(), image.raw_data.begin(), image.raw_data.end());
      continue;
    }
    const Bytes ordered =
        image.interlaced ? interlace(image.pixels, image.width, image.height) : image.pixels;
    const Bytes codes = lzw_encode(ordered, image.lzw);
    const Bytes blocks = sub_blocks(codes, image.block_size);
    b.insert(b.end(), blocks.begin(), blocks.end());
  }
  if (gif.trailer) b.push_back(0x3B);
  return b;
}

Bytes ramp_map(std::size_t n) {
  Bytes m;
  for (std::size_t i = 0; i < n; ++i) {
    // Four entries give 0, 85, 170, 255; a single entry would divide by 0, hence the test.
    const auto v = static_cast<std::uint8_t>(n > 1 ? i * 255 / (n - 1) : 0);
    m.push_back(v);
    m.push_back(static_cast<std::uint8_t>(255 - v));
    m.push_back(static_cast<std::uint8_t>(i * 37));
  }
  return m;
}

Bytes sample_pixels(std::uint16_t width, std::uint16_t height, std::uint32_t seed,
                    unsigned colours) {
  // The + 1 keeps seed 0 from giving state 0, which the shifts below could never leave.
  std::uint32_t s = seed * 2654435761u + 1;
  auto random = [&s] {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  };
  // The order of the calls to random is part of the result: moving one changes the picture of
  // every seed.
  const unsigned cx = random() % (width + 1u), cy = random() % (height + 1u);
  const unsigned band = 8 + random() % 24;
  Bytes p(std::size_t{width} * height);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const unsigned dx = x > cx ? x - cx : cx - x, dy = y > cy ? y - cy : cy - y;
      // Rings around (cx, cy) plus vertical stripes, giving both runs and changes.
      unsigned v = (dx * dx + dy * dy) / (band * band) + (x + seed) / band;
      if (((x / 40) + (y / 25) + seed) % 5 == 0) v = v * 3 + y / 8;  // a block of another texture
      if (random() % 8 == 0) v += random() % 3;                      // grain
      // colours must not be 0, and must not exceed 256 if the values are to fit a byte.
      p[std::size_t{y} * width + x] = static_cast<std::uint8_t>(v % colours);
    }
  }
  return p;
}

}  // namespace sample_gif
