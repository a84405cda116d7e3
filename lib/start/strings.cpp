#include "lib/start/strings.h"

namespace lib {
namespace {
near_ptr step(near_ptr p, std::uint16_t n = 1) { return static_cast<near_ptr>(p + n); }
}  // namespace

std::uint16_t string_length(near_ptr s) {
  std::uint16_t n = 0;
  while (near_byte(step(s, n)) != 0 && n != 0xFFFF) ++n;
  return n;
}

void string_copy(near_ptr destination, near_ptr source) {
  for (;;) {
    const std::uint8_t c = near_byte(source);
    set_near_byte(destination, c);
    if (c == 0) return;
    source = step(source);
    destination = step(destination);
  }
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

void move_bytes(near_ptr source, near_ptr destination, std::uint16_t count) {
  if (count == 0 || source == destination) return;
  if (destination > source) {
    for (std::uint16_t i = count; i > 0; --i)
      set_near_byte(step(destination, i - 1), near_byte(step(source, i - 1)));
  } else {
    for (std::uint16_t i = 0; i < count; ++i)
      set_near_byte(step(destination, i), near_byte(step(source, i)));
  }
}

void fill_bytes(near_ptr destination, std::uint16_t count, std::uint8_t value) {
  for (std::uint16_t i = 0; i < count; ++i) set_near_byte(step(destination, i), value);
}

}  // namespace lib
