// The GIF LZW decoder in its plain form: every string built backwards on the work
// block's stack by walking the prefix chain, then stored pixel by pixel. Slower, but
// short enough to check line by line; the sameness test decodes streams of every kind
// with it and with readers::gif_decode_image and wants the same pictures and results.
// Only the decoding loop is its own: the sub-block reads, the checked way to a code and
// the rows are readers/gif_input.h's, as in the fast decoder, and every code is taken
// from a 32-bit load at the read position, so a fast loop that reached the checked way
// at another code than this one would show as other reads.
#include "tests/readers/gif_lzw_reference.h"

#include <algorithm>
#include <cstring>

#include "lib/memory/spans.h"
#include "readers/gif_input.h"
#include "readers/gif_lzw.h"

namespace gif_reference {
namespace {

using namespace readers;

using gif_input::CodeInput;
using gif_input::RowCursor;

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

template <bool Plain>
GifResult decode_codes(CodeInput& in, std::uint32_t min_size, RowCursor& rows,
                       std::uint8_t offset) {
  std::uint8_t* const base = lib::far_bytes(in.work, 0, sizeof(GifWorkBlock));
  std::uint8_t* const prefix = base + offsetof(GifWorkBlock, prefix);
  std::uint8_t* const suffix = base + offsetof(GifWorkBlock, suffix);
  // This form builds its strings in the work block's last 4,096 bytes before the state.
  std::uint8_t* const stack = base + offsetof(GifWorkBlock, roots);
  std::uint8_t* const stack_end = stack + gif_max_codes;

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
      const std::int32_t taken = gif_input::take_code_slowly(in, size);
      pos = in.pos;
      bit = in.bit;
      fast_end = in.fast_end;
      if (taken == gif_input::read_failed) return GifResult::bad_data;
      // Sub-blocks that end without an end code: the image ends where its data do
      // (end_of_data_ends_image); the file itself was complete.
      if (taken == gif_input::data_ended) break;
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
    if (previous == no_previous) {
      // The first string after a clear is a single root byte; any other code has no
      // string to stand for yet, so the stream is inconsistent.
      if (code >= clear) return gif_input::invalid_code(rows, row, left, code, next, clear, true);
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
      if (c > next) return gif_input::invalid_code(rows, row, left, code, next, clear, false);
      *--sp = first_byte;
      c = previous;
    }
    // Every entry's prefix is a smaller code, so the walk ends; the stack bound
    // keeps it inside the work block whatever the table holds.
    while (c >= first_free) {
      if (sp - stack < 2) return GifResult::bad_data;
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
  return GifResult::ok;
}

}  // namespace

GifResult decode_codes_plain(CodeInput& in, std::uint32_t min_size, RowCursor& rows,
                             std::uint8_t offset) {
  return offset == 0 ? decode_codes<true>(in, min_size, rows, offset)
                     : decode_codes<false>(in, min_size, rows, offset);
}

}  // namespace gif_reference
