// The GIF LZW decoder in its plain form: every string built backwards on the work
// block's stack by walking the prefix chain, then stored pixel by pixel. Slower, but
// short enough to check line by line; the sameness test decodes streams of every kind
// with it and with readers::gif_decode_image and wants the same pictures and results.
#include "tests/readers/gif_lzw_reference.h"

#include <algorithm>
#include <cstring>

#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "readers/gif_lzw.h"
#include "readers/reader_io.h"

namespace gif_reference {
namespace {

using namespace readers;

using lib::segment_t;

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

// The undecoded sub-block data in the work block's input buffer.
struct CodeInput {
  std::uint8_t* buf;
  std::uint32_t pos = gif_input_size;    // read position: the buffer starts used up
  std::uint32_t bit = 0;                 // bit offset 0-7 into buf[pos]
  std::uint32_t valid = gif_input_size;  // bytes of buf that hold data
  std::uint32_t fast_end = 0;            // codes are taken unchecked while pos < fast_end
  bool ended = false;                    // the zero-length sub-block has been read
};

// Refills the input buffer: the 0 to 4 bytes not yet used move to its start, then
// sub-block data follow until the buffer is full or the zero-length sub-block has
// been read. The bytes taken from the file are the ones the sub-block structure
// names, in the same order and amount as reading sub-block by sub-block; they are
// only read in larger pieces: the free space is read in one go and the size bytes
// found in it are squeezed out, which frees a few bytes for the next, smaller read.
// A piece may run past the zero-length sub-block into what follows the image; that
// is never used. False on a DOS error or when the file ends inside the image data.
bool refill(CodeInput& in, std::uint16_t handle, segment_t work, Le16& sub_block_left) {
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
      const std::uint8_t size = lib::far_ref<GifDecoderState>(work, state_offset).size_byte;
      if (size == 0) in.ended = true;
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

enum class Take { code, data_ended, read_failed };

// The checked way to a code: refills the buffer, or, after the last sub-block, takes
// only bits that data filled.
[[gnu::noinline]] Take take_code_slowly(CodeInput& in, std::uint16_t handle, segment_t work,
                                        Le16& sub_block_left, std::uint32_t size,
                                        std::uint32_t& code) {
  while (in.pos >= in.fast_end) {
    if (in.ended) {
      if (in.pos * 8 + in.bit + size > in.valid * 8) return Take::data_ended;
      std::uint32_t bits = 0;
      for (std::uint32_t k = 0; k < 4 && in.pos + k < in.valid; ++k)
        bits |= std::uint32_t{in.buf[in.pos + k]} << (8 * k);
      code = (bits >> in.bit) & ((1u << size) - 1);
      in.bit += size;
      in.pos += in.bit >> 3;
      in.bit &= 7;
      return Take::code;
    }
    if (!refill(in, handle, work, sub_block_left)) return Take::read_failed;
  }
  const std::uint32_t bits =
      std::uint32_t{in.buf[in.pos]} | (std::uint32_t{in.buf[in.pos + 1]} << 8) |
      (std::uint32_t{in.buf[in.pos + 2]} << 16) | (std::uint32_t{in.buf[in.pos + 3]} << 24);
  code = (bits >> in.bit) & ((1u << size) - 1);
  in.bit += size;
  in.pos += in.bit >> 3;
  in.bit &= 7;
  return Take::code;
}

inline std::uint16_t table_prefix(const std::uint8_t* prefix, std::uint32_t code) {
  return static_cast<std::uint16_t>(prefix[2 * code] | (prefix[2 * code + 1] << 8));
}
inline void set_table_prefix(std::uint8_t* prefix, std::uint32_t code, std::uint32_t value) {
  prefix[2 * code] = static_cast<std::uint8_t>(value);
  prefix[2 * code + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Pixels go to the rows in arrival order. Once the last row is full the rest of the
// image data is still decoded up to the end code, but its pixels are dropped
// (ignore_too_much_pixel_data): the picture is complete and nothing may land past it.
// This is the general form, for strings that reach the end of a row; the decoding
// loop stores the ones that fit in the row itself.
template <bool Plain>
[[gnu::noinline]] void store_across_rows(RowCursor& rows, const std::uint8_t* s, std::uint32_t n,
                                         std::uint8_t offset) {
  while (n > 0 && rows.row != nullptr) {
    const std::uint32_t k = std::min(n, rows.left);
    if constexpr (Plain) {
      std::memcpy(rows.row, s, k);
    } else {
      for (std::uint32_t i = 0; i < k; ++i) rows.row[i] = static_cast<std::uint8_t>(s[i] + offset);
    }
    rows.row += k;
    rows.left -= k;
    s += k;
    n -= k;
    if (rows.left == 0) rows.next_row();
  }
}

// Image data that end before every pixel was given (an end code, or the last
// sub-block, come early) leave the rest of the picture as colour 0 of the image's
// map: far blocks are not cleared, so the rows must not keep what an earlier
// picture left there (fill_missing_pixels_with_colour_0).
void fill_missing_pixels(RowCursor& rows, std::uint8_t offset) {
  while (rows.row != nullptr) {
    std::memset(rows.row, offset, rows.left);
    rows.left = 0;
    rows.next_row();
  }
}

template <bool Plain>
int decode_codes(CodeInput& in, std::uint16_t handle, segment_t work, std::uint8_t* base,
                 std::uint32_t min_size, RowCursor& rows, std::uint8_t offset) {
  std::uint8_t* const prefix = base + offsetof(GifWorkBlock, prefix);
  std::uint8_t* const suffix = base + offsetof(GifWorkBlock, suffix);
  // This form builds its strings in the work block's last 4,096 bytes before the state.
  std::uint8_t* const stack = base + offsetof(GifWorkBlock, roots);
  std::uint8_t* const stack_end = stack + gif_max_codes;
  Le16& sub_block_left = lib::far_ref<GifDecoderState>(work, state_offset).sub_block_left;

  const std::uint32_t clear = 1u << min_size;
  const std::uint32_t end_code = clear + 1;
  const std::uint32_t first_free = clear + 2;
  std::uint32_t next = first_free;
  std::uint32_t size = min_size + 1;
  std::uint32_t limit = 1u << size;
  std::uint32_t mask = limit - 1;
  // No previous string: at the start and after a clear code. Streams that do not
  // begin with a clear code start as if one had come.
  constexpr std::uint32_t no_previous = 0xFFFFFFFF;
  std::uint32_t previous = no_previous;
  std::uint8_t first_byte = 0;

  // The values the loop works on stay in locals (registers); they go back to their
  // records only around the calls that need them.
  const std::uint8_t* const buf = in.buf;
  std::uint32_t pos = in.pos, bit = in.bit, fast_end = in.fast_end;
  std::uint8_t* row = rows.row;
  std::uint32_t left = rows.left;
  auto store = [&](const std::uint8_t* s, std::uint32_t n) {
    if (n < left) {  // the string fits in the current row
      for (std::uint32_t i = 0; i < n; ++i) {
        if constexpr (Plain) {
          row[i] = s[i];
        } else {
          row[i] = static_cast<std::uint8_t>(s[i] + offset);
        }
      }
      row += n;
      left -= n;
      return;
    }
    rows.row = row;
    rows.left = left;
    store_across_rows<Plain>(rows, s, n, offset);
    row = rows.row;
    left = rows.left;
  };

  for (;;) {
    std::uint32_t code;
    if (pos < fast_end) {
      const std::uint8_t* p = buf + pos;
      const std::uint32_t bits = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                 (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
      code = (bits >> bit) & mask;
      bit += size;
      pos += bit >> 3;
      bit &= 7;
    } else {
      in.pos = pos;
      in.bit = bit;
      const Take t = take_code_slowly(in, handle, work, sub_block_left, size, code);
      pos = in.pos;
      bit = in.bit;
      fast_end = in.fast_end;
      if (t == Take::read_failed) return gif_result::bad_data;
      // Sub-blocks that end without an end code: the image ends where its data do
      // (end_of_data_ends_image); the file itself was complete.
      if (t == Take::data_ended) break;
    }

    if (code == end_code) break;
    if (code == clear) {
      size = min_size + 1;
      limit = 1u << size;
      mask = limit - 1;
      next = first_free;
      previous = no_previous;
      continue;
    }
    if (previous == no_previous) {
      // The first string after a clear is a single root byte; any other code has no
      // string to stand for yet, so the stream is inconsistent.
      if (code >= clear) return gif_result::bad_data;
      const auto b = static_cast<std::uint8_t>(code);
      store(&b, 1);
      previous = code;
      first_byte = b;
      continue;
    }

    std::uint8_t* sp = stack_end;
    std::uint32_t c = code;
    if (c >= next) {
      // KwKwK: the code the encoder has just defined is the previous string and that
      // string's first byte. A code beyond it names no string at all.
      if (c > next) return gif_result::bad_data;
      *--sp = first_byte;
      c = previous;
    }
    // Every entry's prefix is a smaller code, so the walk ends; the stack bound
    // keeps it inside the work block whatever the table holds.
    while (c >= first_free) {
      if (sp - stack < 2) return gif_result::bad_data;
      *--sp = suffix[c];
      c = table_prefix(prefix, c);
    }
    first_byte = static_cast<std::uint8_t>(c);
    *--sp = first_byte;

    // A full table takes no more entries until a clear code comes: the published
    // format lets an encoder defer the clear code.
    if (next < gif_max_codes) {
      set_table_prefix(prefix, next, previous);
      suffix[next] = first_byte;
      ++next;
      if (next == limit && size < gif_max_code_size) {
        ++size;
        limit <<= 1;
        mask = limit - 1;
      }
    }
    store(sp, static_cast<std::uint32_t>(stack_end - sp));
    previous = code;
  }
  rows.row = row;
  rows.left = left;
  fill_missing_pixels(rows, offset);
  return gif_result::ok;
}

int decode_image(std::uint16_t handle, segment_t work, near_ptr picture, std::uint16_t width,
                 std::uint16_t height, bool interlaced, std::uint8_t offset) {
  GifDecoderState& state = lib::far_ref<GifDecoderState>(work, state_offset);
  state.handle = handle;
  state.sub_block_left = 0;
  state.data_ended = 0;
  if (lib::file_read_far(handle, work, code_size_offset, 1) != 0) return gif_result::bad_data;
  const std::uint32_t min_size = lib::far_ref<GifDecoderState>(work, state_offset).code_size;
  if (min_size < 2 || min_size > 9) return gif_result::bad_data;

  const lib::Picture& p = lib::picture_at(picture);
  const std::uint32_t stride = plane_row_bytes(p.width, p.bits);
  RowCursor rows(p.data_seg, stride, width, height, interlaced);
  std::uint8_t* const base = lib::far_bytes(work, 0, sizeof(GifWorkBlock));
  CodeInput in{base + offsetof(GifWorkBlock, input)};
  return offset == 0 ? decode_codes<true>(in, handle, work, base, min_size, rows, offset)
                     : decode_codes<false>(in, handle, work, base, min_size, rows, offset);
}

}  // namespace

int gif_decode_image_reference(std::uint16_t handle, near_ptr picture, std::uint16_t width,
                               std::uint16_t height, bool interlaced, std::uint8_t colour_offset) {
  // The rows written must lie inside the picture's block, whatever a caller hands in.
  const lib::Picture& p = lib::picture_at(picture);
  if (p.bits != 8 || p.extra_planes != 0 || p.width < width || p.height < height ||
      !planes_hold(p, plane_bytes(p.width, p.height, 8)))
    return gif_result::bad_data;

  segment_t work = lib::far_try_alloc_bytes(sizeof(GifWorkBlock));
  if (work == 0) return gif_result::no_memory;
  const int result = decode_image(handle, work, picture, width, height, interlaced, colour_offset);
  lib::far_release(work);
  return result;
}

}  // namespace gif_reference
