#include "readers/gif_lzw.h"

#include <algorithm>
#include <cstring>

#include "lib/files/handles.h"
#include "lib/files/transfers.h"
#include "lib/memory/far_blocks.h"
#include "lib/memory/spans.h"
#include "lib/picture/picture.h"
#include "readers/reader_data.h"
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
// Gives the number of rows that were not given whole.
std::uint32_t fill_missing_pixels(RowCursor& rows, std::uint8_t offset) {
  std::uint32_t filled = 0;
  while (rows.row != nullptr) {
    if (rows.left != 0) ++filled;  // a row the last string filled exactly is whole
    std::memset(rows.row, offset, rows.left);
    rows.left = 0;
    rows.next_row();
  }
  return filled;
}

// The code table. A string is kept as chunks of 8 bytes: a code's `tail` holds the
// last (length - 1) % 8 + 1 bytes of its string, lowest address first and zeros
// above, and its `head` names the code whose string is all the bytes before those, a
// multiple of 8 long. So a string of up to 8 bytes is one 8-byte word, stored with
// one store, and a longer one is stored a word at a time, backwards along the heads.
// Nothing is read back from the picture: a string stored a moment ago would make the
// host wait for its stores to land before it could load them again, and the table
// is all a string needs, whatever happened to the rows (dropped pixels, rows
// crossed). The bytes are pixel values, the colour offset added.
struct CodeTable {
  // One entry more than there are codes: with the table full, the entry a code would
  // define is written there and never read.
  std::uint64_t tail[gif_max_codes + 1];
  // Length - 1 in the low half, the head's code in the high half (zero when the
  // string is 8 bytes or shorter). The clear and end codes have `not_a_string`, so
  // that one test of an entry tells a short string from everything else.
  std::uint32_t shape[gif_max_codes + 1];
};
constexpr std::uint32_t not_a_string = 0x8000;

constexpr std::uint32_t length_less_one(std::uint32_t shape) { return shape & 0xFFFF; }
constexpr std::uint32_t head_of(std::uint32_t shape) { return shape >> 16; }

inline void store_word(std::uint8_t* d, std::uint64_t w) { std::memcpy(d, &w, 8); }

// Stores the string of a code at d, its last word first; bytes up to the word's end
// past the string get that word's zeros (the caller has room there). Gives the
// string's first byte.
inline std::uint8_t store_string(const CodeTable& t, std::uint8_t* d, std::uint32_t code,
                                 std::uint32_t shape) {
  std::uint32_t words = length_less_one(shape) >> 3;
  std::uint64_t w = t.tail[code];
  store_word(d + 8 * words, w);
  while (words > 0) {
    code = head_of(shape);
    shape = t.shape[code];
    w = t.tail[code];
    --words;
    store_word(d + 8 * words, w);
  }
  return static_cast<std::uint8_t>(w);
}

std::uint8_t first_byte(const CodeTable& t, std::uint32_t code) {
  while (length_less_one(t.shape[code]) >= 8) code = head_of(t.shape[code]);
  return static_cast<std::uint8_t>(t.tail[code]);
}

// Defines the entry at `next`: the string of `previous` and one more byte.
inline void define(CodeTable& t, std::uint32_t next, std::uint32_t previous, std::uint8_t byte) {
  const std::uint32_t s = t.shape[previous];
  const std::uint32_t tail_bytes = (length_less_one(s) & 7) + 1;
  if (tail_bytes == 8) {  // the previous tail is full: the new tail starts afresh
    t.tail[next] = byte;
    t.shape[next] = (length_less_one(s) + 1) | (previous << 16);
  } else {  // the same head, one byte longer
    t.tail[next] = t.tail[previous] | (std::uint64_t{byte} << (8 * tail_bytes));
    t.shape[next] = s + 1;
  }
}

int decode_codes(CodeInput& in, std::uint16_t handle, segment_t work, std::uint32_t min_size,
                 RowCursor& rows, std::uint8_t offset) {
  Le16& sub_block_left = lib::far_ref<GifDecoderState>(work, state_offset).sub_block_left;

  const std::uint32_t clear = 1u << min_size;
  const std::uint32_t end_code = clear + 1;
  const std::uint32_t first_free = clear + 2;

  // Only the entries below the next code are ever read, and the roots are set here.
  CodeTable table;
  for (std::uint32_t c = 0; c < clear; ++c) {
    table.tail[c] = static_cast<std::uint8_t>(c + offset);
    table.shape[c] = 0;
  }
  table.shape[clear] = table.shape[end_code] = not_a_string;
  // A string that does not fit in the rest of its row is stored here first.
  alignas(8) std::uint8_t spill[gif_max_codes + 8];

  // The state after a clear code (and at the start: streams that do not begin with
  // one start as if one had come). The next code to define, the code size, and the
  // value of next at which the size grows or the table is full. Once it is full the
  // encoder may defer the clear code, and the table takes no more entries until it
  // comes: next stays at the entry past the codes, written and never read, and is
  // put back there after every definition, which moves it one past (grow_at).
  std::uint32_t next, size, mask, grow_at;
  // The previous code, its string's length and, when that is below 8, the string
  // itself as one word. no_previous, with a length of 8, sends the first code after
  // a clear down the general way, which defines nothing.
  constexpr std::uint32_t no_previous = 0xFFFFFFFF;
  std::uint32_t previous, previous_length;
  std::uint64_t previous_word = 0;
  const auto restart = [&] {
    next = first_free;
    size = min_size + 1;
    mask = (1u << size) - 1;
    grow_at = mask + 1;
    previous = no_previous;
    previous_length = 8;
  };
  restart();
  // Next has reached grow_at: the codes grow by a bit, or, at 12 bits, the table is
  // full, or, full already, next has moved past the spare entry.
  const auto grow = [&] {
    if (next > gif_max_codes) {
      next = gif_max_codes;
    } else if (size < gif_max_code_size) {
      ++size;
      mask = (1u << size) - 1;
      grow_at = mask + 1;
    } else {
      grow_at = gif_max_codes + 1;
    }
  };

  // The values the loop works on stay in locals (registers); they go back to their
  // records only around the calls that need them. The codes are taken from a word of
  // bits, refilled from the buffer 7 bytes at a time with one load of 8: `bits`
  // holds `count` bits not used yet, the lowest next, and `at` is the first byte of
  // the buffer not in it. That is done while the 8 bytes lie before the refill mark
  // (or, after the last sub-block, in the data); past it the codes are taken the
  // checked way, from the read position and bit offset kept in `in`, so that the
  // buffer is refilled at the same code, and so with the same reads, as when every
  // code is taken that way.
  const std::uint8_t* const buf = in.buf;
  std::uint64_t bits = 0;
  std::uint32_t count = 0, at = 0, load_end = 0;
  const auto from_input = [&] {  // the word of bits starts where `in` stands
    at = in.pos;
    count = 0;
    bits = 0;
    load_end = in.ended ? in.valid : in.fast_end;
    if (in.bit != 0) {  // the rest of a byte partly used
      bits = buf[at] >> in.bit;
      count = 8 - in.bit;
      ++at;
    }
  };
  from_input();
  std::uint8_t* row = rows.row;
  std::uint32_t left = rows.left;

  // A string the general way: straight into the row when it has room for the last
  // word, else through the spill buffer, across rows. Gives its first byte.
  const auto put_string = [&](std::uint32_t code, std::uint32_t shape) {
    const std::uint32_t n = length_less_one(shape) + 1;
    if (left >= ((n - 1) | 7) + 1) {
      const std::uint8_t first = store_string(table, row, code, shape);
      row += n;
      left -= n;
      return first;
    }
    const std::uint8_t first = store_string(table, spill, code, shape);
    rows.row = row;
    rows.left = left;
    store_across_rows(rows, spill, n);
    row = rows.row;
    left = rows.left;
    return first;
  };

  for (;;) {
    std::uint32_t code;
    if (count < size && at + 8 <= load_end) {
      std::uint64_t more;
      std::memcpy(&more, buf + at, 8);  // little-endian host
      bits |= more << count;
      at += (63 - count) >> 3;  // the whole bytes that fit
      count |= 56;
    }
    if (count >= size) [[likely]] {
      code = static_cast<std::uint32_t>(bits) & mask;
      bits >>= size;
      count -= size;
    } else {
      const std::uint32_t at_bit = at * 8 - count;
      in.pos = at_bit >> 3;
      in.bit = at_bit & 7;
      const std::int32_t taken = take_code_slowly(in, handle, work, sub_block_left, size);
      from_input();
      if (taken == read_failed) return gif_result::bad_data;
      // Sub-blocks that end without an end code: the image ends where its data do
      // (end_of_data_ends_image); the file itself was complete.
      if (taken == data_ended) break;
      code = static_cast<std::uint32_t>(taken);
    }

    std::uint32_t n;
    if (code < next) [[likely]] {
      const std::uint32_t shape = table.shape[code];
      const std::uint64_t word = table.tail[code];
      if ((shape | previous_length) < 8 && left >= 8) [[likely]] {
        // Most strings, and the one before them, are short, and the row has room
        // for a whole word: the zeros past the string land on pixels not stored yet,
        // which the next strings (or, at the end, the fill of missing pixels)
        // overwrite. The new entry is the previous word with this string's first
        // byte after it.
        store_word(row, word);
        n = shape + 1;
        row += n;
        left -= n;
        table.tail[next] = previous_word | ((word & 0xFF) << (8 * previous_length));
        table.shape[next] = previous_length;
        ++next;
        previous = code;
        previous_length = n;
        previous_word = word;
        if (next == grow_at) [[unlikely]]
          grow();
        continue;
      }
      if (code - clear <= 1) {  // the clear code or the end code
        if (code == end_code) break;
        restart();
        continue;
      }
      if (previous == no_previous && code >= clear) {
        // The first string after a clear is a single root byte; any other code has
        // no string to stand for yet, so the stream is inconsistent.
        return gif_result::bad_data;
      }
      n = length_less_one(shape) + 1;
      const std::uint8_t first = put_string(code, shape);
      if (previous != no_previous) define(table, next, previous, first);
    } else {
      // KwKwK: the code the encoder has just defined is the previous string and that
      // string's first byte, so it is defined here, before it is stored. A code
      // beyond it names no string at all, nor does any code after a clear but the
      // roots. (A full table has no such code: every 12-bit code is below it.)
      if (code > next || previous == no_previous) return gif_result::bad_data;
      define(table, next, previous, first_byte(table, previous));
      const std::uint32_t shape = table.shape[code];
      n = length_less_one(shape) + 1;
      put_string(code, shape);
    }
    // After a string defined the general way, as after one the short way.
    if (previous != no_previous) {
      ++next;
      if (next == grow_at) grow();
    }
    previous = code;
    previous_length = n;
    previous_word = table.tail[code];
  }
  rows.row = row;
  rows.left = left;
  rows_missing() = static_cast<std::uint16_t>(fill_missing_pixels(rows, offset));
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
  return decode_codes(in, handle, work, min_size, rows, offset);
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
  // Where the file stands against the end of the image data, for the reader's look
  // for a further image.
  const GifDecoderState& state = lib::far_ref<GifDecoderState>(work, state_offset);
  GifState& g = readers_data.bss().gif;
  g.data_ended = state.data_ended;
  g.data_left = state.data_ended != 0 ? state.read_past : state.sub_block_left;
  lib::far_release(work);
  return result;
}

}  // namespace readers
