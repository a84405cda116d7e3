#include "readers/gif_lzw.h"

#include <algorithm>
#include <cstring>

#include "readers/gif_input.h"
#include "readers/quirk.h"

namespace readers {
namespace {

using gif_input::CodeInput;
using gif_input::RowCursor;

// Quirk: writers that send codes past the last pixel still made a complete picture.
//
// The codes after the last pixel are decoded up to the end code, and their pixels
// dropped by store_across_rows.
[[maybe_unused]] constexpr Quirk ignore_too_much_pixel_data{};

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

// The word of bits the decoding loop takes its codes from, refilled from the input
// buffer 7 bytes at a time with one load of 8: `bits` holds `count` bits not used yet,
// the lowest next, and `at` is the first byte of the buffer not in it. It is refilled
// while the 8 bytes lie before the refill mark (or, after the last sub-block, in the
// data); past it the codes are taken the checked way, from the read position and bit
// offset kept in the CodeInput, so that the buffer is refilled at the same code, and
// so with the same reads, as when every code is taken that way.
//
// A local of the loop whose address is never taken, so its fields live in registers
// as plain locals would; the calls out of line get the CodeInput, never this.
struct BitWord {
  const std::uint8_t* buf;
  std::uint64_t bits = 0;
  std::uint32_t count = 0, at = 0, load_end = 0;

  explicit BitWord(const CodeInput& in) : buf(in.buf) { start_at(in); }

  // The word starts where `in` stands.
  void start_at(const CodeInput& in) {
    at = in.pos;
    count = 0;
    bits = 0;
    load_end = in.ended ? in.valid : in.fast_end;
    if (in.bit != 0) {  // the rest of a byte partly used
      bits = buf[at] >> in.bit;
      count = 8 - in.bit;
      ++at;
    }
  }

  // Refills the word when it holds fewer than `size` bits and the load may be made;
  // then holds(size) tells whether a code can be taken from it.
  void top_up(std::uint32_t size) {
    if (count < size && at + 8 <= load_end) {
      std::uint64_t more;
      std::memcpy(&more, buf + at, 8);  // little-endian host
      bits |= more << count;
      at += (63 - count) >> 3;  // the whole bytes that fit
      count |= 56;
    }
  }
  bool holds(std::uint32_t size) const { return count >= size; }

  // The next code, of `size` bits under `mask`.
  std::uint32_t take(std::uint32_t size, std::uint32_t mask) {
    const auto code = static_cast<std::uint32_t>(bits) & mask;
    bits >>= size;
    count -= size;
    return code;
  }

  // The next code the checked way (or gif_input::data_ended or read_failed): the
  // read position goes back to `in`, and the word starts afresh where it then stands.
  std::int32_t take_checked(CodeInput& in, std::uint32_t size) {
    const std::uint32_t at_bit = at * 8 - count;
    in.pos = at_bit >> 3;
    in.bit = at_bit & 7;
    const std::int32_t taken = gif_input::take_code_slowly(in, size);
    start_at(in);
    return taken;
  }
};

// The roots, one byte each (the colour offset added), and the clear and end codes, which
// stand for no string. Only the entries below the next code are ever read, and these
// are the ones below the first free code.
void set_roots(CodeTable& table, std::uint32_t clear, std::uint8_t offset) {
  for (std::uint32_t c = 0; c < clear; ++c) {
    table.tail[c] = static_cast<std::uint8_t>(c + offset);
    table.shape[c] = 0;
  }
  table.shape[clear] = table.shape[clear + 1] = not_a_string;
}

// Quirk: the first clear code is optional in the published format.
//
// Image data that do not start with a clear code start as after one (CodeSizes::restart
// at the start).
[[maybe_unused]] constexpr Quirk no_leading_clear{};

// Quirk: the published format lets an encoder go on with a full table and send the
// clear code later.
//
// A full table takes no more entries until the clear code comes (CodeSizes::grow).
[[maybe_unused]] constexpr Quirk deferred_clear{};

// The next code to define, the code size, and the value of next at which the size
// grows or the table is full. A local of the loop whose address is never taken, as
// BitWord. Once the table is full the encoder may defer the clear code, and the table
// takes no more entries until it comes: next stays at the entry past the codes, written
// and never read, and is put back there after every definition, which moves it one
// past (grow_at).
struct CodeSizes {
  std::uint32_t next = 0, size = 0, mask = 0, grow_at = 0;

  // After a clear code, and at the start: streams that do not begin with one start as
  // if one had come.
  void restart(std::uint32_t first_free, std::uint32_t min_size) {
    next = first_free;
    size = min_size + 1;
    mask = (1u << size) - 1;
    grow_at = mask + 1;
  }

  // Next has reached grow_at: the codes grow by a bit, or, at 12 bits, the table is
  // full, or, full already, next has moved past the spare entry.
  void grow() {
    if (next > gif_max_codes) {
      next = gif_max_codes;
    } else if (size < gif_max_code_size) {
      ++size;
      mask = (1u << size) - 1;
      grow_at = mask + 1;
    } else {
      grow_at = gif_max_codes + 1;
    }
  }
};

// A string the general way: straight into the row when it has room for the last word,
// else through the spill buffer, across rows. Gives its first byte.
inline std::uint8_t put_string(const CodeTable& table, std::uint8_t* spill, RowCursor& rows,
                               std::uint8_t*& row, std::uint32_t& left, std::uint32_t code,
                               std::uint32_t shape) {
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
}

// Quirk: the data are whole up to their zero-length sub-block; only the end code is
// missing.
//
// Image data whose sub-blocks end without an end code end the image there: the loop
// takes gif_input::data_ended as it takes the end code.
[[maybe_unused]] constexpr Quirk end_of_data_ends_image{};

GifResult decode_codes(CodeInput& in, std::uint32_t min_size, RowCursor& rows,
                       std::uint8_t offset) {
  const std::uint32_t clear = 1u << min_size;
  const std::uint32_t end_code = clear + 1;
  const std::uint32_t first_free = clear + 2;
  CodeTable table;
  set_roots(table, clear, offset);
  // A string that does not fit in the rest of its row is stored here first.
  alignas(8) std::uint8_t spill[gif_max_codes + 8];

  CodeSizes codes;
  // The previous code, its string's length and, when that is below 8, the string
  // itself as one word. no_previous, with a length of 8, sends the first code after
  // a clear down the general way, which defines nothing.
  constexpr std::uint32_t no_previous = 0xFFFFFFFF;
  std::uint32_t previous = no_previous, previous_length = 8;
  std::uint64_t previous_word = 0;
  codes.restart(first_free, min_size);

  // The values the loop works on stay in locals (registers); they go back to their
  // records only around the calls that need them.
  BitWord bits(in);
  std::uint8_t* row = rows.row;
  std::uint32_t left = rows.left;

  for (;;) {
    std::uint32_t code;
    bits.top_up(codes.size);
    if (bits.holds(codes.size)) [[likely]] {
      code = bits.take(codes.size, codes.mask);
    } else {
      const std::int32_t taken = bits.take_checked(in, codes.size);
      if (taken == gif_input::read_failed) return GifResult::bad_data;
      // Sub-blocks that end without an end code: the image ends where its data do
      // (end_of_data_ends_image); the file itself was complete.
      if (taken == gif_input::data_ended) break;
      code = static_cast<std::uint32_t>(taken);
    }

    std::uint32_t n;
    if (code < codes.next) [[likely]] {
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
        table.tail[codes.next] = previous_word | ((word & 0xFF) << (8 * previous_length));
        table.shape[codes.next] = previous_length;
        ++codes.next;
        previous = code;
        previous_length = n;
        previous_word = word;
        if (codes.next == codes.grow_at) [[unlikely]]
          codes.grow();
        continue;
      }
      if (code - clear <= 1) {  // the clear code or the end code
        if (code == end_code) break;
        codes.restart(first_free, min_size);
        previous = no_previous;
        previous_length = 8;
        continue;
      }
      if (previous == no_previous && code >= clear) {
        // The first string after a clear is a single root byte; any other code has
        // no string to stand for yet, so the stream is inconsistent.
        return gif_input::invalid_code(rows, row, left, code, codes.next, clear, true);
      }
      n = length_less_one(shape) + 1;
      const std::uint8_t first = put_string(table, spill, rows, row, left, code, shape);
      if (previous != no_previous) define(table, codes.next, previous, first);
    } else {
      // KwKwK: the code the encoder has just defined is the previous string and that
      // string's first byte, so it is defined here, before it is stored. A code
      // beyond it names no string at all, nor does any code after a clear but the
      // roots. (A full table has no such code: every 12-bit code is below it.) Such a
      // code fails the image: see gif_input::invalid_code.
      if (code > codes.next || previous == no_previous) [[unlikely]]
        return gif_input::invalid_code(rows, row, left, code, codes.next, clear,
                                       previous == no_previous);
      define(table, codes.next, previous, first_byte(table, previous));
      const std::uint32_t shape = table.shape[code];
      n = length_less_one(shape) + 1;
      put_string(table, spill, rows, row, left, code, shape);
    }
    // After a string defined the general way, as after one the short way.
    if (previous != no_previous) {
      ++codes.next;
      if (codes.next == codes.grow_at) codes.grow();
    }
    previous = code;
    previous_length = n;
    previous_word = table.tail[code];
  }
  rows.row = row;
  rows.left = left;
  return GifResult::ok;
}

}  // namespace

GifDecoded gif_decode_image(std::uint16_t handle, near_ptr picture, std::uint16_t width,
                            std::uint16_t height, bool interlaced, std::uint8_t colour_offset) {
  return gif_input::decode_image_with(decode_codes, handle, picture, width, height, interlaced,
                                      colour_offset);
}

}  // namespace readers
