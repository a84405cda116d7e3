// The LZW decoder of GIF image data: variable-length codes of 3 to 12 bits, least
// significant bit first, in sub-blocks of up to 255 bytes after a minimum code size
// byte. It writes the rows of an 8-bit, one-plane Picture, top image row to the last
// Picture row, in plain or interlaced order, adding the colour offset to every pixel.
//
// Its input lives in one far work block taken for each image and given back before it
// returns; the layout below is that block's. The code table itself is kept on the
// host for the one call, as words of up to 8 bytes of each string, so that a string
// is stored a word at a time instead of walked a byte at a time from its prefix
// chain (see gif_lzw.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/start/near_access.h"

namespace readers {

using lib::Le16;
using lib::near_ptr;

inline constexpr std::uint16_t gif_input_size = 8192;  // undecoded sub-block data
inline constexpr std::uint16_t gif_max_codes = 4096;   // codes are at most 12 bits
inline constexpr std::uint8_t gif_max_code_size = 12;
// A code takes at most two 16-bit loads, so the buffer is refilled while 4 bytes remain.
inline constexpr std::uint16_t gif_refill_mark = gif_input_size - 4;

// What the decoder keeps in the work block across its DOS calls. Its other working
// values (code size, next code, bit offset, row pointer ...) stay in registers while
// it runs, so the rest of the state area is reserved.
struct GifDecoderState {
  Le16 handle;
  Le16 sub_block_left;      // data bytes of the current sub-block not read yet
  std::uint8_t size_byte;   // a sub-block size byte read on its own
  std::uint8_t data_ended;  // the zero-length sub-block has been read
  std::uint8_t code_size;   // the minimum code size byte of the image
  Le16 read_past;           // bytes read beyond the zero-length sub-block, once data_ended
  std::uint8_t reserved[44];
};
static_assert(sizeof(GifDecoderState) == 53);

// The prefix and suffix tables are the code table in the block's classic layout, and
// the roots the stack a string is walked onto, as the plain form of the decoder (kept
// with the tests as the reference) uses them; this decoder leaves all three unused. The block keeps
// its full size all the same, so the far memory an image needs, and the result when there is too
// little, do not depend on how the decoder works.
struct GifWorkBlock {
  std::uint8_t input[gif_input_size];
  Le16 prefix[gif_max_codes];          // code of the string without its last byte
  std::uint8_t suffix[gif_max_codes];  // the string's last byte
  std::uint8_t roots[gif_max_codes];
  GifDecoderState state;
};
static_assert(sizeof(GifWorkBlock) == 24'629);
static_assert(offsetof(GifWorkBlock, prefix) == 8192 && offsetof(GifWorkBlock, suffix) == 16384 &&
              offsetof(GifWorkBlock, roots) == 20480 && offsetof(GifWorkBlock, state) == 24576);

// gif_decode_image results, numbered as the PC program's decoder numbered them. The GIF
// reader turns them into load results (readers/gif_reader.cpp).
enum class GifResult : std::uint8_t {
  ok = 0,
  bad_data = 1,   // code size outside 2-9, damaged codes, a read failure or the file's end
  no_memory = 3,  // no far memory for the work block
};

struct GifDecoded {
  GifResult result = GifResult::ok;
  // After a success: the rows that the image data did not give whole (they ended
  // early), filled with colour 0.
  std::uint16_t rows_missing = 0;
};

// Decodes one image whose minimum code size byte is the next byte of the file into
// the Picture (8 bits, one plane, at least width x height). What the image data
// leave unfilled gets the value of colour 0 (the colour offset); see gif_lzw.cpp.
// After a failure the rows decoded so far stay, and the row being decoded may also
// hold up to 7 bytes past its last pixel (the caller frees the picture then).
GifDecoded gif_decode_image(std::uint16_t handle, near_ptr picture, std::uint16_t width,
                            std::uint16_t height, bool interlaced, std::uint8_t colour_offset);

}  // namespace readers
