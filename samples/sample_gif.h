// A small GIF writer for fixtures, tests, the demo and the benchmarks: LZW with clear
// codes (at the start, when the table is full or deferred, and every so many codes),
// optional interlace, global and local colour maps and extension blocks. Plain C++,
// no test framework, so every tool in the repository can link it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sample_gif {

using Bytes = std::vector<std::uint8_t>;

// Codes packed least significant bit first, as the image data carry them.
class CodeWriter {
 public:
  void put(std::uint32_t code, unsigned size);
  Bytes bytes() const;  // with the last partial byte

 private:
  Bytes out_;
  std::uint64_t acc_ = 0;
  unsigned bits_ = 0;
};

struct LzwOptions {
  std::uint8_t min_code_size = 8;
  bool clear_at_start = true;
  // With a full table (4,096 codes) go on without a clear code, adding no entries,
  // instead of sending a clear code and starting over.
  bool defer_clear = false;
  // A clear code after every this many data codes as well; 0: none.
  std::size_t clear_every = 0;
  bool end_code = true;
};

// The packed codes for the pixels (each below 1 << min_code_size), not yet cut into
// sub-blocks.
Bytes lzw_encode(std::span<const std::uint8_t> pixels, const LzwOptions& options = {});

// Data cut into sub-blocks of block_size bytes (1-255), with the zero-length one after.
Bytes sub_blocks(std::span<const std::uint8_t> data, std::size_t block_size = 255,
                 bool terminator = true);

struct Extension {
  std::uint8_t label;         // 0xF9 graphic control, 0xFE comment, 0xFF application ...
  std::vector<Bytes> blocks;  // its sub-blocks' data
};
Extension graphic_control(std::uint8_t flags, std::uint16_t delay, std::uint8_t transparent);
Extension comment(const std::string& text);

struct Image {
  std::uint16_t width = 0, height = 0, left = 0, top = 0;
  Bytes pixels;             // width x height colour numbers, top row first, in display order
  bool interlaced = false;  // rows are stored in the four-pass order
  Bytes local_map;          // 3 x N bytes, N a power of two from 2 to 256; empty: none
  LzwOptions lzw;
  std::vector<Extension> extensions;  // written before the image
  std::size_t block_size = 255;
  // When not empty, written after the minimum code size byte instead of the encoded
  // pixels (hand-made or damaged image data).
  Bytes raw_data;
};

struct Gif {
  std::string version = "89a";
  std::uint16_t screen_width = 0, screen_height = 0;  // 0: the first image's size
  Bytes global_map;                                   // as Image::local_map
  std::uint8_t background = 0;
  std::vector<Image> images;
  bool trailer = true;
};

Bytes encode(const Gif& gif);

// Rows (top first) in the order an interlaced image stores them.
Bytes interlace(std::span<const std::uint8_t> pixels, std::uint16_t width, std::uint16_t height);

// A colour map of n entries (a power of two): entry i is (r, g, b) = (i * 255 / (n-1),
// 255 - that, i * 37 mod 256), so every entry differs.
Bytes ramp_map(std::size_t n);

// Picture-like pixels for the batches: soft gradients with a few hard edges and some
// noise, different for every seed, compressing about as well as a scanned picture.
Bytes sample_pixels(std::uint16_t width, std::uint16_t height, std::uint32_t seed,
                    unsigned colours = 256);

}  // namespace sample_gif
