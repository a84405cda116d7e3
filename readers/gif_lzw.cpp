#include "readers/gif_lzw.h"

#include <algorithm>
#include <cstring>

#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "readers/reader_io.h"

namespace readers {
namespace {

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

// What the checked way to a code gives besides a code (0 to 4,095).
constexpr std::int32_t data_ended = -1;
constexpr std::int32_t read_failed = -2;

// The checked way to a code: refills the buffer, or, after the last sub-block, takes
// only bits that data filled. The code comes back as the result, so that the
// decoding loop's own copy of it never has its address taken.
[[gnu::noinline]] std::int32_t take_code_slowly(CodeInput& in, std::uint16_t handle, segment_t work,
                                                Le16& sub_block_left, std::uint32_t size) {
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
    if (!refill(in, handle, work, sub_block_left)) return read_failed;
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

// Pixels go to the rows in arrival order. Once the last row is full the rest of the
// image data is still decoded up to the end code, but its pixels are dropped
// (ignore_too_much_pixel_data): the picture is complete and nothing may land past it.
// This is the general form, for strings that reach the end of a row; the decoding
// loop stores the ones that fit in the row itself. The bytes at s are stored as they
// are: the caller has added the colour offset.
[[gnu::noinline]] void store_across_rows(RowCursor& rows, const std::uint8_t* s, std::uint32_t n) {
  while (n > 0 && rows.row != nullptr) {
    const std::uint32_t k = std::min(n, rows.left);
    std::memcpy(rows.row, s, k);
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

// n bytes (n >= 1) from s to d, ranges apart, without touching a byte past d + n:
// the rest of the row is not written yet and must not be. Most strings are a few
// bytes long, so the short ones take two overlapping loads and stores.
inline void copy_string(std::uint8_t* d, const std::uint8_t* s, std::uint32_t n) {
  if (n > 16) {
    std::memcpy(d, s, n);
  } else if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + n - 4, &b, 4);
  } else if (n >= 2) {
    std::uint16_t a, b;
    std::memcpy(&a, s, 2);
    std::memcpy(&b, s + n - 2, 2);
    std::memcpy(d, &a, 2);
    std::memcpy(d + n - 2, &b, 2);
  } else {
    *d = *s;
  }
}

// What the decoder knows of each code beside its prefix and suffix: the string's
// length, its first byte and where the string was last stored whole in one row.
// A string is stored by copying that occurrence rather than by walking the prefix
// chain: a new code's string is the previous string and the first byte of the one
// after it, and those lie side by side in the row. A string whose only occurrence
// runs across rows (or was dropped) has none and is built from the chain. The root
// codes point at their pixel values, kept in the work block. Where a string lies is
// its byte distance from the work block, so an entry takes 8 bytes and the whole
// table stays in the host's first-level cache.
struct CodeString {
  std::int32_t at;  // the string's bytes as stored, from the work block's first byte
  std::uint16_t length;
  std::uint8_t first;
  std::uint8_t suffix;  // the last byte
};
static_assert(sizeof(CodeString) == 8);
constexpr std::int32_t nowhere = INT32_MIN;

int decode_codes(CodeInput& in, std::uint16_t handle, segment_t work, std::uint8_t* base,
                 std::uint32_t min_size, RowCursor& rows, std::uint8_t offset) {
  std::uint8_t* const root_pixels = base + offsetof(GifWorkBlock, roots);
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
  std::uint32_t previous_length = 0;
  std::uint8_t previous_first = 0;
  // Where the previous string was stored, when it lies in one row with room behind
  // it for the next string's first byte; else nowhere.
  std::int32_t previous_at = nowhere;

  // Only the entries below the next code are ever read, and the roots are set here.
  CodeString strings[gif_max_codes];
  for (std::uint32_t c = 0; c < clear; ++c) {
    root_pixels[c] = static_cast<std::uint8_t>(c + offset);
    strings[c] = {static_cast<std::int32_t>(offsetof(GifWorkBlock, roots) + c), 1,
                  static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c)};
  }
  std::uint16_t prefix[gif_max_codes];  // the code of the string without its last byte
  std::uint8_t chain[gif_max_codes];    // a string built backwards from its prefix chain
  std::uint8_t* const chain_end = chain + gif_max_codes;

  // The values the loop works on stay in locals (registers); they go back to their
  // records only around the calls that need them. The read position and bit offset
  // are kept as one count of bits.
  const std::uint8_t* const buf = in.buf;
  std::uint32_t at_bit = in.pos * 8 + in.bit, fast_end_bit = in.fast_end * 8;
  std::uint8_t* row = rows.row;
  std::uint32_t left = rows.left;

  for (;;) {
    std::uint32_t code;
    if (at_bit < fast_end_bit) {
      std::uint32_t bits;
      std::memcpy(&bits, buf + (at_bit >> 3), 4);  // little-endian host
      code = (bits >> (at_bit & 7)) & mask;
      at_bit += size;
    } else {
      in.pos = at_bit >> 3;
      in.bit = at_bit & 7;
      const std::int32_t taken = take_code_slowly(in, handle, work, sub_block_left, size);
      at_bit = in.pos * 8 + in.bit;
      fast_end_bit = in.fast_end * 8;
      if (taken == read_failed) return gif_result::bad_data;
      // Sub-blocks that end without an end code: the image ends where its data do
      // (end_of_data_ends_image); the file itself was complete.
      if (taken == data_ended) break;
      code = static_cast<std::uint32_t>(taken);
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

    // The string of this code: its length, first byte and a stored occurrence.
    const std::uint32_t before = previous;
    std::uint32_t n;
    std::int32_t from;
    std::uint8_t first;
    bool repeats_previous = false;  // KwKwK
    if (previous == no_previous) {
      // The first string after a clear is a single root byte; any other code has no
      // string to stand for yet, so the stream is inconsistent.
      if (code >= clear) return gif_result::bad_data;
      n = 1;
      from = strings[code].at;
      first = static_cast<std::uint8_t>(code);
    } else {
      if (code < next) {
        const CodeString e = strings[code];
        n = e.length;
        from = e.at;
        first = e.first;
      } else {
        // KwKwK: the code the encoder has just defined is the previous string and that
        // string's first byte. A code beyond it names no string at all.
        if (code > next) return gif_result::bad_data;
        n = previous_length + 1;
        from = previous_at;
        first = previous_first;
        repeats_previous = true;
      }
      // A full table takes no more entries until a clear code comes: the published
      // format lets an encoder defer the clear code.
      if (next < gif_max_codes) {
        prefix[next] = static_cast<std::uint16_t>(previous);
        strings[next] = {previous_at, static_cast<std::uint16_t>(previous_length + 1),
                         previous_first, first};
        ++next;
        if (next == limit && size < gif_max_code_size) {
          ++size;
          limit <<= 1;
          mask = limit - 1;
        }
      }
    }
    previous = code;
    previous_length = n;
    previous_first = first;

    if (n <= 16 && left >= 17 && from != nowhere) {
      // Most strings are a few bytes long. With room in the row they are stored 16
      // bytes at a time, one load and one store whatever their length: the bytes past
      // the string land on pixels not stored yet, which the next strings (or, at the
      // end, the fill of missing pixels) overwrite. The load may reach 15 bytes past
      // the picture's block, never past the PC's address space, and is not used.
      const std::uint8_t* const s = base + from;
      std::uint8_t t[16];
      std::memcpy(t, s, 16);
      std::memcpy(row, t, 16);
      // KwKwK: the previous string ends where this one starts, so its first byte is
      // stored once more at the end.
      if (repeats_previous) row[n - 1] = s[0];
      previous_at = static_cast<std::int32_t>(row - base);
      row += n;
      left -= n;
      continue;
    }
    if (n < left && from != nowhere) {  // the string fits in the row
      const std::uint8_t* const s = base + from;
      if (repeats_previous) {
        // The previous string ends where this one starts: copy it, then its first byte.
        copy_string(row, s, n - 1);
        row[n - 1] = s[0];
      } else {
        copy_string(row, s, n);
      }
      previous_at = static_cast<std::int32_t>(row - base);
      row += n;
      left -= n;
      continue;
    }
    if (!repeats_previous && from != nowhere) {  // the string runs on into the next row
      rows.row = row;
      rows.left = left;
      store_across_rows(rows, base + from, n);
      row = rows.row;
      left = rows.left;
      previous_at = nowhere;
      continue;
    }

    // No whole occurrence to copy: the string is built backwards from the prefix
    // chain. Every entry's prefix is a smaller code, so the walk ends; the bound keeps
    // it inside the buffer whatever the table holds.
    std::uint8_t* sp = chain_end;
    std::uint32_t c = code;
    if (repeats_previous) {
      *--sp = first;
      c = before;
    }
    while (c >= first_free) {
      if (sp - chain < 2) return gif_result::bad_data;
      *--sp = strings[c].suffix;
      c = prefix[c];
    }
    *--sp = static_cast<std::uint8_t>(c);
    for (std::uint8_t* q = sp; q != chain_end; ++q) *q = static_cast<std::uint8_t>(*q + offset);
    if (n < left) {
      std::memcpy(row, sp, n);
      if (code >= first_free)  // an occurrence to copy next time
        strings[code].at = static_cast<std::int32_t>(row - base);
      previous_at = static_cast<std::int32_t>(row - base);
      row += n;
      left -= n;
    } else {
      rows.row = row;
      rows.left = left;
      store_across_rows(rows, sp, n);
      row = rows.row;
      left = rows.left;
      previous_at = nowhere;
    }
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
  return decode_codes(in, handle, work, base, min_size, rows, offset);
}

}  // namespace

int gif_decode_image(std::uint16_t handle, near_ptr picture, std::uint16_t width,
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

}  // namespace readers
