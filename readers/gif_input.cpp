#include "readers/gif_input.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/picture/picture.h"
#include "lib/start/notes.h"
#include "readers/reader_data.h"
#include "readers/reader_io.h"

namespace readers::gif_input {
namespace {

constexpr std::uint16_t state_offset = offsetof(GifWorkBlock, state);
constexpr std::uint16_t size_byte_offset = state_offset + offsetof(GifDecoderState, size_byte);
constexpr std::uint16_t code_size_offset = state_offset + offsetof(GifDecoderState, code_size);

// One DOS read that may come back short; -1 on a DOS error.
std::int32_t read_some(std::uint16_t handle, segment_t seg, std::uint16_t off,
                       std::uint16_t count) {
  const std::int32_t got = lib::handle_read_far(handle, seg, off, count);
  if (lib::take_file_error() != 0 || got < 0) return -1;
  return got;
}

// Refills the input buffer: the 0 to 4 bytes not yet used move to its start, then
// sub-block data follow until the buffer is full or the zero-length sub-block has
// been read. The bytes taken from the file are the ones the sub-block structure
// names, in the same order and amount as reading sub-block by sub-block; they are
// only read in larger pieces: the free space is read in one go and the size bytes
// found in it are squeezed out, which frees a few bytes for the next, smaller read.
// A piece may run past the zero-length sub-block into what follows the image; that
// is never used. False on a DOS error or when the file ends inside the image data.
bool refill(CodeInput& in, Le16& sub_block_left) {
  const std::uint16_t handle = in.handle;
  const segment_t work = in.work;
  const std::uint32_t keep = in.valid - in.pos;
  std::memmove(in.buf, in.buf + in.pos, keep);
  in.valid = keep;
  in.pos = 0;
  std::uint32_t left = sub_block_left;
  while (!in.ended) {
    const std::uint32_t free = gif_input_size - in.valid;
    if (free == 0) {
      if (left > 0) break;  // the rest of this sub-block waits for the next refill
      // A sub-block ended exactly at the end of the buffer: its successor's size
      // byte is read now, as sub-block by sub-block reading would.
      if (read_some(handle, work, size_byte_offset, 1) != 1) return false;
      GifDecoderState& state = lib::far_ref<GifDecoderState>(work, state_offset);
      if (state.size_byte == 0) {
        in.ended = true;
        state.read_past = 0;
      }
      const std::uint8_t size = state.size_byte;
      left = size;
      continue;
    }
    const std::int32_t got = read_some(handle, work, static_cast<std::uint16_t>(in.valid),
                                       static_cast<std::uint16_t>(free));
    if (got < 0) return false;
    std::uint32_t r = in.valid, w = in.valid;
    const std::uint32_t end = in.valid + static_cast<std::uint32_t>(got);
    while (r < end) {
      if (left == 0) {
        left = in.buf[r++];
        if (left == 0) {
          in.ended = true;
          // What follows the image came in with this piece: the reader steps back
          // over it to look for a further image.
          lib::far_ref<GifDecoderState>(work, state_offset).read_past =
              static_cast<std::uint16_t>(end - r);
          break;
        }
        continue;
      }
      const std::uint32_t k = std::min(left, end - r);
      if (w != r) std::memmove(in.buf + w, in.buf + r, k);
      w += k;
      r += k;
      left -= k;
    }
    in.valid = w;
    if (!in.ended && static_cast<std::uint32_t>(got) < free) return false;  // the file ended
  }
  sub_block_left = static_cast<std::uint16_t>(left);
  if (in.ended) {
    lib::far_ref<GifDecoderState>(work, state_offset).data_ended = 1;
    in.fast_end = in.valid > 3 ? in.valid - 3 : 0;
  } else {
    in.fast_end = gif_refill_mark;
  }
  return true;
}

// Quirk: far blocks are not cleared, so the rows must not keep what an earlier picture
// left there.
//
// Image data that end before every pixel was given (an end code, or the last
// sub-block, come early) leave the rest of the picture as colour 0 of the image's
// map. Gives the number of rows that were not given whole.
std::uint32_t fill_missing_pixels_with_colour_0(RowCursor& rows, std::uint8_t offset) {
  std::uint32_t filled = 0;
  while (rows.row != nullptr) {
    if (rows.left != 0) ++filled;  // a row the last string filled exactly is whole
    std::memset(rows.row, offset, rows.left);
    rows.left = 0;
    rows.next_row();
  }
  return filled;
}

}  // namespace

// Out of line: the decoding loops come here about once a buffer, and their registers
// stay theirs.
[[gnu::noinline]] std::int32_t take_code_slowly(CodeInput& in, std::uint32_t size) {
  Le16& sub_block_left = lib::far_ref<GifDecoderState>(in.work, state_offset).sub_block_left;
  std::uint32_t code;
  while (in.pos >= in.fast_end) {
    if (in.ended) {
      if (in.pos * 8 + in.bit + size > in.valid * 8) return data_ended;
      std::uint32_t bits = 0;
      for (std::uint32_t k = 0; k < 4 && in.pos + k < in.valid; ++k)
        bits |= std::uint32_t{in.buf[in.pos + k]} << (8 * k);
      code = (bits >> in.bit) & ((1u << size) - 1);
      in.bit += size;
      in.pos += in.bit >> 3;
      in.bit &= 7;
      return static_cast<std::int32_t>(code);
    }
    if (!refill(in, sub_block_left)) return read_failed;
  }
  const std::uint32_t bits =
      std::uint32_t{in.buf[in.pos]} | (std::uint32_t{in.buf[in.pos + 1]} << 8) |
      (std::uint32_t{in.buf[in.pos + 2]} << 16) | (std::uint32_t{in.buf[in.pos + 3]} << 24);
  code = (bits >> in.bit) & ((1u << size) - 1);
  in.bit += size;
  in.pos += in.bit >> 3;
  in.bit &= 7;
  return static_cast<std::int32_t>(code);
}

[[gnu::cold, gnu::noinline]] GifResult invalid_code(RowCursor& rows, std::uint8_t* row,
                                                    std::uint32_t left, std::uint32_t code,
                                                    std::uint32_t next, std::uint32_t clear,
                                                    bool string_starts) {
  // A row the last string filled exactly: the code came at the start of the next one.
  rows.row = row;
  rows.left = left;
  if (rows.row != nullptr && rows.left == 0) rows.next_row();
  std::string where = "after the last pixel";
  if (rows.row != nullptr) {
    where = "at row " + std::to_string(rows.image_row() + 1) + ", column " +
            std::to_string(rows.width() - rows.left + 1) + " from the top left";
  }
  std::string why = "code " + std::to_string(code);
  if (string_starts) {
    why += " comes where only a root code (0 to " + std::to_string(clear - 1) +
           ") may: at the start of the data or after a clear code";
  } else {
    why += " is above the next code, " + std::to_string(next);
  }
  lib::keep_load_detail("the image data are damaged " + where + ": " + why);
  return GifResult::bad_data;
}

namespace {

// Reads the minimum code size byte and runs the loop on the image data after it.
GifDecoded decode_image(DecodeLoop loop, std::uint16_t handle, segment_t work,
                        lib::near_ptr picture, std::uint16_t width, std::uint16_t height,
                        bool interlaced, std::uint8_t offset) {
  GifDecoderState& state = lib::far_ref<GifDecoderState>(work, state_offset);
  state.handle = handle;
  state.sub_block_left = 0;
  state.data_ended = 0;
  if (lib::file_read_far(handle, work, code_size_offset, 1) != 0) return {GifResult::bad_data};
  const std::uint32_t min_size = lib::far_ref<GifDecoderState>(work, state_offset).code_size;
  if (min_size < 2 || min_size > 9) return {GifResult::bad_data};

  const lib::Picture& p = lib::picture_at(picture);
  const std::uint32_t stride = plane_row_bytes(p.width, p.bits);
  RowCursor rows(p.data_seg, stride, width, height, interlaced);
  std::uint8_t* const base = lib::far_bytes(work, 0, sizeof(GifWorkBlock));
  CodeInput in{base + offsetof(GifWorkBlock, input), handle, work};
  const GifResult result = loop(in, min_size, rows, offset);
  if (result != GifResult::ok) return {result};
  return {result, static_cast<std::uint16_t>(fill_missing_pixels_with_colour_0(rows, offset))};
}

}  // namespace

GifDecoded decode_image_with(DecodeLoop loop, std::uint16_t handle, lib::near_ptr picture,
                             std::uint16_t width, std::uint16_t height, bool interlaced,
                             std::uint8_t colour_offset) {
  // The rows written must lie inside the picture's block, whatever a caller hands in.
  const lib::Picture& p = lib::picture_at(picture);
  if (p.bits != 8 || p.extra_planes != 0 || p.width < width || p.height < height ||
      !planes_hold(p, plane_bytes(p.width, p.height, 8)))
    return {GifResult::bad_data};

  segment_t work = lib::far_try_alloc_bytes(sizeof(GifWorkBlock));
  if (work == 0) return {GifResult::no_memory};
  const GifDecoded result =
      decode_image(loop, handle, work, picture, width, height, interlaced, colour_offset);
  // Where the file stands against the end of the image data, for the reader's look
  // for a further image.
  const GifDecoderState& state = lib::far_ref<GifDecoderState>(work, state_offset);
  GifState& g = readers_data.bss().gif;
  g.data_ended = state.data_ended;
  g.data_left = state.data_ended != 0 ? state.read_past : state.sub_block_left;
  lib::far_release(work);
  return result;
}

}  // namespace readers::gif_input
