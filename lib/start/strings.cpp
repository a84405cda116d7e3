#include "lib/start/strings.h"

#include <algorithm>
#include <cstring>

#include "lib/memory/spans.h"

namespace lib {
namespace {
near_ptr step(near_ptr p, std::uint16_t n = 1) { return static_cast<near_ptr>(p + n); }

// Bytes from p to the end of the data segment.
std::uint32_t to_segment_end(near_ptr p) { return 0x10000u - p; }

// Index of the first NUL among count bytes from p (count at most up to the end of
// the segment), or count when there is none.
std::uint16_t nul_index(near_ptr p, std::uint32_t count) {
  const std::span<std::uint8_t> bytes = near_span(p, count);
  const void* nul = std::memchr(bytes.data(), 0, bytes.size());
  return static_cast<std::uint16_t>(
      nul == nullptr ? count : static_cast<const std::uint8_t*>(nul) - bytes.data());
}

// Byte by byte, in the order the PC copies: what a copy gives where the areas
// overlap or wrap round the segment.
void string_copy_bytes(near_ptr destination, near_ptr source) {
  for (;;) {
    const std::uint8_t c = near_byte(source);
    set_near_byte(destination, c);
    if (c == 0) return;
    source = step(source);
    destination = step(destination);
  }
}

}  // namespace

// At most 0xFFFF: a segment without a NUL has that length. The search wraps from
// the end of the segment to offset 0.
std::uint16_t string_length(near_ptr s) {
  constexpr std::uint32_t most = 0xFFFF;
  const std::uint32_t first = std::min(most, to_segment_end(s));
  const std::uint16_t n = nul_index(s, first);
  if (n < first || first == most) return n;
  return static_cast<std::uint16_t>(first + nul_index(0, most - first));
}

// One copy of the string and its NUL where neither area wraps round the segment.
// That is also what a copy onto itself a few bytes up gives here, where the byte
// loop would go on copying its own output for ever; where an area wraps, byte by
// byte as the PC does.
void string_copy(near_ptr destination, near_ptr source) {
  const std::uint32_t count = std::uint32_t{string_length(source)} + 1;
  if (count > 0xFFFF || near_range_wraps(source, count) || near_range_wraps(destination, count)) {
    string_copy_bytes(destination, source);
    return;
  }
  std::memmove(near_bytes(destination, count), near_bytes(source, count), count);
}

void string_append(near_ptr destination, near_ptr source) {
  string_copy(step(destination, string_length(destination)), source);
}

near_ptr find_char(near_ptr s, std::uint8_t c) {
  for (;; s = step(s)) {
    const std::uint8_t b = near_byte(s);
    if (b == c) return s;
    if (b == 0) return 0;
  }
}

near_ptr find_last_char(near_ptr s, std::uint8_t c) {
  near_ptr found = 0;
  for (;; s = step(s)) {
    const std::uint8_t b = near_byte(s);
    if (b == c) found = s;
    if (b == 0) return found;
  }
}

int compare_prefix(near_ptr a, near_ptr b, std::uint16_t n) {
  for (; n > 0; --n, a = step(a), b = step(b)) {
    const auto x = static_cast<std::int8_t>(near_byte(a));
    const auto y = static_cast<std::int8_t>(near_byte(b));
    if (x != y) return x > y ? 1 : -1;
    if (x == 0) return 0;
  }
  return 0;
}

std::uint16_t to_lower(std::uint16_t c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<std::uint16_t>(c + 0x20) : c;
}

std::int16_t parse_int(near_ptr s) {
  bool negative = false;
  std::uint8_t c = near_byte(s);
  if (c == '-' || c == '+') {
    negative = c == '-';
    s = step(s);
    c = near_byte(s);
  }
  std::uint16_t value = 0;
  while (c >= '0' && c <= '9') {
    value = static_cast<std::uint16_t>(value * 10 + (c - '0'));
    s = step(s);
    c = near_byte(s);
  }
  // Hex follows "0x", or an 'X' after any decimal digits; every letter counts,
  // 'a' to 'z' as 10 to 35, so nothing past 'f' is refused.
  if ((value == 0 && c == 'x') || c == 'X') {
    for (;;) {
      s = step(s);
      c = near_byte(s);
      std::uint16_t digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'z') {
        digit = static_cast<std::uint16_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'Z') {
        digit = static_cast<std::uint16_t>(c - 'A' + 10);
      } else {
        break;
      }
      value = static_cast<std::uint16_t>(value * 16 + digit);
    }
  }
  if (negative) value = static_cast<std::uint16_t>(0 - value);
  return static_cast<std::int16_t>(value);
}

// Copies from the top down when the destination lies at or above the source, so
// overlapping areas move without smearing. Where neither area wraps round the
// segment, memmove gives exactly that; where one does, the byte order decides what
// lands where, so those go byte by byte.
void move_bytes(near_ptr source, near_ptr destination, std::uint16_t count) {
  if (count == 0 || source == destination) return;
  if (!near_range_wraps(source, count) && !near_range_wraps(destination, count)) {
    std::memmove(near_bytes(destination, count), near_bytes(source, count), count);
  } else if (destination > source) {
    for (std::uint16_t i = count; i > 0; --i)
      set_near_byte(step(destination, i - 1), near_byte(step(source, i - 1)));
  } else {
    for (std::uint16_t i = 0; i < count; ++i)
      set_near_byte(step(destination, i), near_byte(step(source, i)));
  }
}

// A fill that runs past the end of the segment goes on at offset 0.
void fill_bytes(near_ptr destination, std::uint16_t count, std::uint8_t value) {
  const std::uint32_t first = std::min<std::uint32_t>(count, to_segment_end(destination));
  std::memset(near_bytes(destination, first), value, first);
  std::memset(near_bytes(0, count - first), value, count - first);
}

}  // namespace lib
