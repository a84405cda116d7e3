// The plain forms of KELVAT's counting, two quicksorts, combining, nearest-colour search, convert
// table, row mapping of both layouts and block packing, step by step as they were first
// written: every element read and exchanged through the machine, every anchor against
// every later colour, every palette entry for every colour, one bit at a time, one run
// at a time. The tests and benchmarks hold the fast forms to the same results.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lib/start/data_segment.h"

namespace kelvat_reference {

using lib::near_ptr;
using lib::segment_t;

inline std::uint16_t counter(segment_t table, std::uint16_t c) {
  return lib::pc().mem.read16(table, static_cast<std::uint16_t>(2 * c));
}
inline void set_counter(segment_t table, std::uint16_t c, std::uint16_t v) {
  lib::pc().mem.write16(table, static_cast<std::uint16_t>(2 * c), v);
}
// Counting, one pixel after another: the pixel's 15 bits pick its counter, which goes
// up by one unless it stands at 65,535.
inline void count_row(segment_t table, near_ptr row, std::uint16_t n) {
  for (std::uint32_t x = 0; x < n; ++x) {
    const auto c =
        static_cast<std::uint16_t>(lib::near_word(static_cast<near_ptr>(row + 2 * x)) & 0x7FFF);
    const std::uint16_t v = counter(table, c);
    if (v != 65535) set_counter(table, c, static_cast<std::uint16_t>(v + 1));
  }
}
inline std::uint16_t colour_at(near_ptr colours, std::uint32_t k) {
  return lib::near_word(static_cast<near_ptr>(colours + 2 * k));
}

// The quicksorts' stack of pending ranges: the part pushed second is taken next, and
// that is the smaller one when both parts are real.
struct PendingRanges {
  std::int32_t lo[128], hi[128];
  int size = 0;
  void push(std::int32_t l, std::int32_t h) {
    if (h > l) {
      lo[size] = l;
      hi[size] = h;
      ++size;
    }
  }
  // The part pushed last is taken next: the right one [i, h], unless both parts are
  // real and the left one [l, j] is the smaller.
  void push_parts(std::int32_t l, std::int32_t j, std::int32_t i, std::int32_t h) {
    const bool smaller_left = j > l && h > i && j - l < h - i;
    const std::int32_t under[2] = {smaller_left ? i : l, smaller_left ? h : j};
    const std::int32_t over[2] = {smaller_left ? l : i, smaller_left ? j : h};
    push(under[0], under[1]);
    push(over[0], over[1]);
  }
};

// The count of list entry k, read through the machine: entries of 4 bytes from offset
// 0 of the list block, which may reach past its first 64 KB.
inline std::uint16_t list_count(segment_t list, std::int32_t k) {
  const std::uint32_t at = 4 * static_cast<std::uint32_t>(k);
  return lib::pc().mem.read16(static_cast<segment_t>(list + (at >> 4)),
                              static_cast<std::uint16_t>(at & 15));
}
inline void exchange_entries(segment_t list, std::int32_t a, std::int32_t b) {
  for (std::uint32_t half = 0; half < 4; half += 2) {
    const std::uint32_t pa = 4 * static_cast<std::uint32_t>(a) + half,
                        pb = 4 * static_cast<std::uint32_t>(b) + half;
    const auto sa = static_cast<segment_t>(list + (pa >> 4)),
               sb = static_cast<segment_t>(list + (pb >> 4));
    const auto oa = static_cast<std::uint16_t>(pa & 15), ob = static_cast<std::uint16_t>(pb & 15);
    const std::uint16_t t = lib::pc().mem.read16(sa, oa);
    lib::pc().mem.write16(sa, oa, lib::pc().mem.read16(sb, ob));
    lib::pc().mem.write16(sb, ob, t);
  }
}

// The count sort, largest first, one step at a time.
inline void sort_by_count(segment_t list, std::uint16_t n) {
  if (n < 2) return;
  PendingRanges stack;
  stack.push(0, n - 1);
  while (stack.size > 0) {
    --stack.size;
    const std::int32_t lo = stack.lo[stack.size], hi = stack.hi[stack.size];
    const std::uint16_t p = list_count(list, lo);
    std::int32_t i = lo + 1, j = hi;
    if (i < j) {
      for (;;) {
        for (;;) {  // upward
          if (list_count(list, i) < p) break;
          ++i;
          if (i >= j) break;
        }
        for (;;) {  // downward
          if (list_count(list, j) > p) break;
          --j;
          if (i > j) break;
        }
        if (i >= j) break;
        exchange_entries(list, i, j);
        ++i;
        --j;
      }
    }
    if (list_count(list, j) > p) exchange_entries(list, lo, j);
    if (j > lo) --j;
    stack.push_parts(lo, j, i, hi);
  }
}

// The general sort, ascending by the routine, elements exchanged byte by byte.
inline void sort_by_compare(near_ptr base, std::uint16_t n, std::uint16_t size,
                            std::int16_t (*compare)(near_ptr, near_ptr)) {
  if (n < 2) return;
  const auto at = [&](std::int32_t k) {
    return static_cast<near_ptr>(base + static_cast<std::uint32_t>(k) * size);
  };
  const auto exchange = [&](std::int32_t a, std::int32_t b) {
    for (std::uint32_t x = 0; x < size; ++x) {
      const auto pa = static_cast<near_ptr>(at(a) + x), pb = static_cast<near_ptr>(at(b) + x);
      const std::uint8_t t = lib::near_byte(pa);
      lib::set_near_byte(pa, lib::near_byte(pb));
      lib::set_near_byte(pb, t);
    }
  };
  PendingRanges stack;
  stack.push(0, n - 1);
  while (stack.size > 0) {
    --stack.size;
    const std::int32_t lo = stack.lo[stack.size], hi = stack.hi[stack.size];
    std::int32_t i = lo + 1, j = hi;
    while (i < j) {
      while (i < j && compare(at(i), at(lo)) <= 0) ++i;
      while (i <= j && compare(at(lo), at(j)) <= 0) --j;
      if (i < j) {
        exchange(i, j);
        ++i;
        --j;
      }
    }
    if (compare(at(lo), at(j)) > 0) exchange(lo, j);
    if (j > lo) --j;
    stack.push_parts(lo, j, i, hi);
  }
}

inline std::uint16_t combine_colours(segment_t table, near_ptr colours, std::uint16_t n,
                                     std::uint8_t s, std::uint8_t t) {
  std::uint16_t merged = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint16_t a = colour_at(colours, k);
    if (a == 0xFFFF) continue;
    const int ra = (a >> 10) & 31, ga = (a >> 5) & 31, ba = a & 31;
    for (std::uint32_t j = k + 1; j < n; ++j) {
      const std::uint16_t c = colour_at(colours, j);
      if (c == 0xFFFF) continue;
      const int dr = std::abs(((c >> 10) & 31) - ra), dg = std::abs(((c >> 5) & 31) - ga),
                db = std::abs((c & 31) - ba);
      if (std::max({dr, dg, db}) > t || dr + dg + db > s) continue;
      ++merged;
      lib::set_near_word(static_cast<near_ptr>(colours + 2 * j), 0xFFFF);
      const std::uint32_t sum = std::uint32_t{counter(table, a)} + counter(table, c);
      set_counter(table, a, static_cast<std::uint16_t>(std::min<std::uint32_t>(sum, 0xFFFF)));
      set_counter(table, c, 0);
    }
  }
  return merged;
}

struct Found {
  std::uint16_t index;
  bool exact;
};

inline Found nearest_colour_search(std::uint16_t target, const std::uint16_t* list,
                                   std::uint32_t n) {
  const int rt = (target >> 10) & 31, gt = (target >> 5) & 31, bt = target & 31;
  int max_limit = 255, sum_limit = 255;
  std::uint16_t best = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    const int dr = std::abs(((list[k] >> 10) & 31) - rt), dg = std::abs(((list[k] >> 5) & 31) - gt),
              db = std::abs((list[k] & 31) - bt);
    const int m = std::max({dr, dg, db}), s = dr + dg + db;
    if (m > max_limit) continue;
    max_limit = m;
    if (s > sum_limit) continue;
    best = static_cast<std::uint16_t>(k);
    if (s == 0) return {best, true};
    sum_limit = s;
  }
  return {best, false};
}

inline void build_convert_table(near_ptr table, near_ptr colours, std::uint16_t begin,
                                std::uint16_t count) {
  std::uint16_t list[256];
  for (std::uint32_t k = 0; k < count; ++k) list[k] = colour_at(colours, k);
  for (std::uint32_t c = 0; c < 32'768; ++c) {
    const auto at = static_cast<near_ptr>(table + c);
    if (lib::near_byte(at) == 0) continue;
    const Found f = nearest_colour_search(static_cast<std::uint16_t>(c), list, count);
    lib::set_near_byte(at, static_cast<std::uint8_t>(begin + f.index));
  }
}

// One pixel at a time through the machine: the word, bit 15 dropped, its index stored.
inline void map_row_8(segment_t seg, std::uint16_t off, near_ptr table, near_ptr row,
                      std::uint16_t n) {
  for (std::uint32_t x = 0; x < n; ++x) {
    const std::uint16_t pixel = lib::near_word(static_cast<near_ptr>(row + 2 * x)) & 0x7FFF;
    const std::uint32_t at = off + x;
    lib::pc().mem.write8(static_cast<segment_t>(seg + (at >> 4)),
                         static_cast<std::uint16_t>(at & 15),
                         lib::near_byte(static_cast<near_ptr>(table + pixel)));
  }
}

// One pixel at a time: each plane's byte shifted left, the new bit put in at the
// bottom, the byte stored once 8 pixels are in (a short last byte moved to the top).
inline void map_row_planar(segment_t seg, std::uint16_t off, near_ptr table, near_ptr row,
                           std::uint16_t n, std::uint16_t plane_paras) {
  std::uint8_t bits[4] = {0, 0, 0, 0};
  for (std::uint32_t x = 0; x < n; ++x) {
    const std::uint16_t pixel = lib::near_word(static_cast<near_ptr>(row + 2 * x)) & 0x7FFF;
    const std::uint8_t i = lib::near_byte(static_cast<near_ptr>(table + pixel));
    for (int k = 0; k < 4; ++k) bits[k] = static_cast<std::uint8_t>(bits[k] << 1 | ((i >> k) & 1));
    const bool last = x + 1 == n;
    if (x % 8 == 7 || last) {
      const int shift = 7 - static_cast<int>(x % 8);
      for (int k = 0; k < 4; ++k) {
        const auto plane = static_cast<segment_t>(seg + k * plane_paras);
        const auto at = static_cast<std::uint32_t>(off + x / 8);
        lib::pc().mem.write8(static_cast<segment_t>(plane + (at >> 4)),
                             static_cast<std::uint16_t>(at & 15),
                             static_cast<std::uint8_t>(bits[k] << shift));
        bits[k] = 0;
      }
    }
  }
}

// One run at a time: the marker is the smallest of the least frequent values; a run of
// up to three bytes of another value is copied, any other run becomes marker, count
// (0 and a 16-bit count above 255), value. The whole block, its 5 header bytes first.
inline std::vector<std::uint8_t> pack_block(const std::uint8_t* in, std::uint16_t n) {
  std::uint16_t counts[256] = {};
  for (std::uint32_t i = 0; i < n; ++i) ++counts[in[i]];
  unsigned marker = 0;
  for (unsigned v = 1; v < 256; ++v)
    if (counts[v] < counts[marker]) marker = v;
  std::vector<std::uint8_t> out{0, 0, static_cast<std::uint8_t>(n),
                                static_cast<std::uint8_t>(n >> 8),
                                static_cast<std::uint8_t>(marker)};
  for (std::uint32_t i = 0; i < n;) {
    const std::uint8_t v = in[i];
    std::uint32_t run = 1;
    while (i + run < n && in[i + run] == v) ++run;
    if (run <= 3 && v != marker) {
      out.insert(out.end(), run, v);
    } else if (run <= 255) {
      out.insert(out.end(), {static_cast<std::uint8_t>(marker), static_cast<std::uint8_t>(run), v});
    } else {
      out.insert(out.end(), {static_cast<std::uint8_t>(marker), 0, static_cast<std::uint8_t>(run),
                             static_cast<std::uint8_t>(run >> 8), v});
    }
    i += run;
  }
  out[0] = static_cast<std::uint8_t>(out.size());
  out[1] = static_cast<std::uint8_t>(out.size() >> 8);
  return out;
}

}  // namespace kelvat_reference
