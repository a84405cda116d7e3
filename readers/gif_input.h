// The input side of GIF image data, and the frame around a decoding loop: the work
// block, the sub-block reads into its input buffer, the checked way to a code, and the
// order in which image rows arrive. The LZW decoder (gif_lzw.cpp) and the plain decoder
// the tests keep as its reference both run on this, so the two differ only in their
// decoding loops and compare their own work, not two copies of the reads.
//
// Internal to readers/: nothing outside the GIF decoder and its tests includes it.
#pragma once

#include <cstdint>

#include "lib/memory/spans.h"
#include "readers/gif_lzw.h"

namespace readers::gif_input {

using lib::segment_t;

// The order in which image rows arrive, and where each lands: image row r (0 = top)
// is Picture row height - 1 - r. Interlaced images come in four passes; a pass that
// has no row in a short image is skipped, as the published format does, so no row
// outside the picture is ever named. `row` is null once the last row is full.
class RowCursor {
 public:
  RowCursor(segment_t block, std::uint32_t stride, std::uint16_t width, std::uint16_t height,
            bool interlaced)
      : block_(block), stride_(stride), width_(width), height_(height), pass_(interlaced ? 1 : 0) {
    if (width_ == 0 || height_ == 0) return;
    point_at_row();
  }

  void next_row() {
    image_row_ += step[pass_];
    while (image_row_ >= height_) {
      if (pass_ == 0 || pass_ == 4) {
        row = nullptr;
        left = 0;
        return;
      }
      ++pass_;
      image_row_ = first_row[pass_];
    }
    point_at_row();
  }

  std::uint8_t* row = nullptr;  // next pixel of the current row (host view, this call only)
  std::uint32_t left = 0;       // pixels left in the current row

  // The current row as the image counts it (0 = top), and the image's width.
  std::uint32_t image_row() const { return image_row_; }
  std::uint16_t width() const { return width_; }

 private:
  static constexpr std::uint32_t first_row[5] = {0, 0, 4, 2, 1};
  static constexpr std::uint32_t step[5] = {1, 8, 8, 4, 2};

  void point_at_row() {
    const std::uint32_t picture_row = height_ - 1u - image_row_;
    row = lib::far_row(block_, picture_row * stride_, width_).bytes.data();
    left = width_;
  }

  segment_t block_;
  std::uint32_t stride_;
  std::uint16_t width_, height_;
  std::uint8_t pass_;  // 0 plain, 1-4 interlaced
  std::uint32_t image_row_ = 0;
};

// The undecoded sub-block data in the work block's input buffer, and the file and work
// block they come from.
struct CodeInput {
  std::uint8_t* buf;
  std::uint16_t handle;
  segment_t work;
  std::uint32_t pos = gif_input_size;    // read position: the buffer starts used up
  std::uint32_t bit = 0;                 // bit offset 0-7 into buf[pos]
  std::uint32_t valid = gif_input_size;  // bytes of buf that hold data
  std::uint32_t fast_end = 0;            // codes are taken unchecked while pos < fast_end
  bool ended = false;                    // the zero-length sub-block has been read
};

// What the checked way to a code gives besides a code (0 to 4,095).
inline constexpr std::int32_t data_ended = -1;
inline constexpr std::int32_t read_failed = -2;

// The checked way to a code of `size` bits at the read position: refills the buffer
// when the position has reached fast_end, or, after the last sub-block, takes only bits
// that data filled. A decoding loop takes codes unchecked below fast_end and this way
// from there on, so the buffer is refilled at the same code, with the same reads, however
// the loop takes its codes. The code comes back as the result, so that the loop's own
// copy of it never has its address taken.
std::int32_t take_code_slowly(CodeInput& in, std::uint32_t size);

// A code that stands for no string where it comes: above the next code, or anything but
// a root where a string must start afresh (at the start of the data, after a clear code).
// From there on nothing can be decoded, since later codes would name entries this stream
// never defined, so the image fails as damaged data. For the note that reports the
// refusal this keeps the code and where in the image it came (the loop's own row and
// left stand for rows.row and rows.left), and gives GifResult::bad_data. `clear` is the
// clear code, so the roots are the codes below it.
GifResult invalid_code(RowCursor& rows, std::uint8_t* row, std::uint32_t left, std::uint32_t code,
                       std::uint32_t next, std::uint32_t clear, bool string_starts);

// A decoding loop: takes the codes from `in` (min_size is the image's minimum code size,
// 2 to 9) and stores their pixels, the colour offset added, through `rows`, leaving
// rows.row and rows.left where the last pixel went.
using DecodeLoop = GifResult (*)(CodeInput& in, std::uint32_t min_size, RowCursor& rows,
                                 std::uint8_t offset);

// gif_decode_image around a decoding loop: checks the picture, takes the work block,
// reads the minimum code size byte, runs the loop, fills the pixels the image data left
// out after a success, notes where the file stands against the end of the image data,
// and gives the block back.
GifDecoded decode_image_with(DecodeLoop loop, std::uint16_t handle, lib::near_ptr picture,
                             std::uint16_t width, std::uint16_t height, bool interlaced,
                             std::uint8_t colour_offset);

}  // namespace readers::gif_input
