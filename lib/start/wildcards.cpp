/*
 * Rebuilds a program's argument list, replacing wildcard words with the file names they match and
 * words ending in "+digits" with a numbered series. expand_arguments reserves a string pool and a
 * pointer list, sends every word down one of three paths, then trims both blocks and hands the new
 * count and list back through its parameters. All three paths end in add_argument, which relies on
 * the pool fields in LibBss being set first.
 */
#include "lib/start/wildcards.h"

#include <cstddef>

#include "lib/files/dir_search.h"
#include "lib/memory/near_heap.h"
#include "lib/start/console.h"
#include "lib/start/strings.h"

namespace lib {
namespace {

// Room left free beside the pool for the pointer list, later allocations and the stack.
constexpr std::uint16_t pool_margin = 5120;
// Longest name a search gives: eight, a dot, three and the NUL.
constexpr std::uint16_t found_name_size = 13;

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

near_ptr at(near_ptr p, std::uint16_t i) { return static_cast<near_ptr>(p + i); }

// The '+' of a word that ends in "+digits", or 0.
near_ptr series_plus(near_ptr word) {
  std::uint16_t i = string_length(word);
  std::uint16_t digits = 0;
  while (i > 0 && is_digit(near_byte(at(word, i - 1)))) {
    --i;
    ++digits;
  }
  // For "ab+12" the loop stops with i at 3, so the '+' is at offset 2. A word without trailing
  // digits, or made of digits alone, is no series.
  if (digits == 0 || i == 0 || near_byte(at(word, i - 1)) != '+') return 0;
  return at(word, i - 1);
}

// The first byte after the drive and directory that a pattern starts with.
std::uint16_t name_part(near_ptr buffer) {
  for (std::uint8_t separator : {'\\', '/', ':'}) {
    const near_ptr last = find_last_char(buffer, separator);
    if (last != 0) return static_cast<std::uint16_t>(last + 1 - buffer);
  }
  return 0;
}

void expand_wildcard(near_ptr word) {
  if (string_length(word) >= wildcard_buffer_size)
    abort_with_message(text(Text::wildcard_too_long));
  // The buffer holds the word and, past its directory part, any name a search can
  // give, so a long directory part cannot push a found name beyond it.
  StackSpace buffer(wildcard_buffer_size + found_name_size);
  string_copy(buffer.address(), word);
  // Found names overwrite the buffer from here on, so each keeps the directory as typed: for
  // "src\*.c" the name starts at offset 4.
  const near_ptr name = at(buffer.address(), name_part(buffer.address()));
  for (near_ptr found = find_first_file(word, 0); found != search_failed;
       found = find_next_file()) {
    const near_ptr found_name = static_cast<near_ptr>(found + offsetof(SearchResult, name));
    for (std::uint16_t i = 0;; ++i) {
      const std::uint8_t c = near_byte(at(found_name, i));
      set_near_byte(at(name, i), static_cast<std::uint8_t>(to_lower(c)));
      if (c == 0) break;
    }
    add_argument(buffer.address());
  }
}

// Works in the word itself: "t01+3" is cut to "t01", k becomes 2, and t01, t02 and t03 are added.
// Changing the word between additions is harmless because add_argument copies it.
void expand_series(near_ptr word, near_ptr plus) {
  set_near_byte(plus, 0);
  auto k = static_cast<std::int16_t>(parse_int(at(plus, 1)) - 1);
  add_argument(word);
  while (k-- != 0) {
    increment_name_number(word);
    add_argument(word);
  }
}

}  // namespace

void add_argument(near_ptr s) {
  LibBss& g = lib_bss();
  const std::uint16_t len = static_cast<std::uint16_t>(string_length(s) + 1);
  if (static_cast<std::int16_t>(g.list_count) >= static_cast<std::int16_t>(max_arguments) ||
      std::uint32_t{g.pool_next} + len >= g.pool_end)
    abort_with_message(text(Text::too_many_parameters));
  set_near_word(at(g.pointer_list, static_cast<std::uint16_t>(2 * g.list_count)), g.pool_next);
  g.list_count += 1;
  move_bytes(s, g.pool_next, len);
  g.pool_next += len;
}

// Adds one to the digits from the right, carrying past any other characters: "a09.c" becomes
// "a10.c". The length never changes, so "a99" wraps to "a00".
void increment_name_number(near_ptr s) {
  for (std::uint16_t i = string_length(s); i > 0; --i) {
    const near_ptr p = at(s, i - 1);
    const std::uint8_t c = near_byte(p);
    if (!is_digit(c)) continue;
    if (c < '9') {
      set_near_byte(p, static_cast<std::uint8_t>(c + 1));
      return;
    }
    set_near_byte(p, '0');
  }
}

void expand_arguments(std::uint16_t& count, near_ptr& vector) {
  const std::uint16_t free_bytes = near_bytes_free();
  if (free_bytes < pool_margin) abort_with_message(text(Text::no_room_for_arguments));
  // With 10,000 bytes free the pool gets 4,880; the list then takes 4,096 of the 5,120 held back.
  const auto size = static_cast<std::uint16_t>(free_bytes - pool_margin);
  const near_ptr pool = near_try_alloc(size);
  if (pool == 0) abort_with_message(text(Text::no_room_for_arguments));
  const near_ptr list = near_try_alloc(max_arguments * 2);
  if (list == 0) abort_with_message(text(Text::no_room_for_arguments));
  {
    LibBss& g = lib_bss();
    g.pool_start = pool;
    g.pool_next = pool;
    g.pool_end = static_cast<std::uint16_t>(pool + size);
    g.pointer_list = list;
    g.list_count = 0;
  }

  for (std::uint16_t i = 0; i < count; ++i) {
    const near_ptr word = near_word(at(vector, static_cast<std::uint16_t>(2 * i)));
    // Wildcards are tested first, so "a*+3" is a search pattern and not a series.
    if (find_char(word, '?') != 0 || find_char(word, '*') != 0) {
      expand_wildcard(word);
    } else if (const near_ptr plus = series_plus(word); plus != 0) {
      expand_series(word, plus);
    } else {
      add_argument(word);
    }
  }

  LibBss& g = lib_bss();
  // The list holds addresses inside the pool, so this shrink relies on the pool staying in place.
  near_realloc(g.pool_start, static_cast<std::uint16_t>(g.pool_next - g.pool_start));
  g.pointer_list = near_realloc(g.pointer_list, static_cast<std::uint16_t>(g.list_count * 2));
  count = g.list_count;
  vector = g.pointer_list;
}

}  // namespace lib
