#include "kelvat/colour_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/memory/spans.h"

namespace kelvat {
namespace {

// The frequency table as 32,768 counters; the counter of colour c lies at byte 2c of
// its 64 KB block, so a colour's offset wraps inside the segment as on the PC.
Le16* counters(segment_t frequency_table) {
  return reinterpret_cast<Le16*>(lib::far_bytes(frequency_table, 0, 0x10000));
}

ColourCount* list_entries(segment_t colour_list, std::uint32_t n) {
  return reinterpret_cast<ColourCount*>(lib::far_bytes(colour_list, 0, std::size_t{n} * 4));
}

std::uint16_t saturating_add(std::uint16_t a, std::uint16_t b) {
  const std::uint32_t sum = std::uint32_t{a} + b;
  return sum > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(sum);
}

struct Range {
  std::int32_t lo, hi;
};

// A fixed stack of pending ranges: the smaller part is always sorted first, so the
// stack never holds more than log2(n) + 1 ranges.
template <std::size_t N>
class RangeStack {
 public:
  void push(std::int32_t lo, std::int32_t hi) {
    if (hi > lo) ranges_[size_++] = {lo, hi};
  }
  bool empty() const { return size_ == 0; }
  Range pop() { return ranges_[--size_]; }

  // The two parts of a partition: [lo, j] first and [i, hi] second, unless both are
  // real and [lo, j] is the smaller, which is then pushed second and so taken next.
  void push_parts(std::int32_t lo, std::int32_t j, std::int32_t i, std::int32_t hi) {
    if (j > lo && hi > i && j - lo < hi - i) {
      push(i, hi);
      push(lo, j);
    } else {
      push(lo, j);
      push(i, hi);
    }
  }

 private:
  Range ranges_[N];
  std::size_t size_ = 0;
};

}  // namespace

std::uint16_t build_colour_list(segment_t frequency_table, segment_t colour_list) {
  const Le16* table = counters(frequency_table);
  ColourCount* list = list_entries(colour_list, colour_list_entries);
  std::uint32_t n = 0;
  for (std::uint32_t c = 0; c < colour_list_entries; ++c) {
    const std::uint16_t count = table[c];
    if (count == 0) continue;
    list[n].count = count;
    list[n].colour = static_cast<std::uint16_t>(c);
    ++n;
  }
  // 32,768 entries at most, the largest 16-bit count there is.
  return static_cast<std::uint16_t>(n);
}

// The entries are sorted in a host copy, each one 32-bit word holding the count in its
// low half (the block's own little-endian layout), so a scan compares one half-word and
// an exchange moves one word; the steps are those of the partition as written.
//
// A range whose counts are all equal is left alone at once: the partition as written
// exchanges nothing in it (the upward scan passes every entry, the downward scan
// passes back, the pivot stays) and only splits off its last two entries, so the
// ranges it would go on with are all-equal too, and none of them ever moves an entry.
// A range of two entries is exchanged when the second count is larger, which is what
// its partition comes to. Neither shortcut changes one step's outcome.
//
// A range that starts at or after `leading` only moves entries there, so when only the
// first `leading` entries are wanted it is not sorted: the ranges are disjoint, and
// what is done in one never depends on the order inside another.
void sort_leading_by_count(segment_t colour_list, std::uint16_t n, std::uint16_t leading) {
  if (n < 2) return;
  std::uint8_t* block = lib::far_bytes(colour_list, 0, std::size_t{n} * 4);
  std::vector<std::uint32_t> entries(n);
  std::memcpy(entries.data(), block, std::size_t{n} * 4);
  std::uint32_t* const e = entries.data();
  const auto count = [e](std::int32_t k) { return static_cast<std::uint16_t>(e[k]); };

  RangeStack<128> stack;
  stack.push(0, n - 1);
  while (!stack.empty()) {
    const auto [lo, hi] = stack.pop();
    if (lo >= leading) continue;
    const std::uint16_t p = count(lo);
    if (hi == lo + 1) {
      if (count(hi) > p) std::swap(e[lo], e[hi]);
      continue;
    }
    std::int32_t same = lo + 1;
    while (same <= hi && count(same) == p) ++same;
    if (same > hi) continue;

    std::int32_t i = lo + 1, j = hi;
    for (;;) {
      // The upward scan compares count[i] before it steps, even when an exchange has
      // just moved i past j.
      while (count(i) >= p && ++i < j) {
      }
      while (count(j) <= p && --j >= i) {
      }
      if (i >= j) break;
      std::swap(e[i], e[j]);
      ++i;
      --j;
    }
    if (count(j) > p) std::swap(e[lo], e[j]);
    if (j > lo) --j;
    stack.push_parts(lo, j, i, hi);
  }
  std::memcpy(block, entries.data(), std::size_t{n} * 4);
}

void sort_by_count(segment_t colour_list, std::uint16_t n) {
  sort_leading_by_count(colour_list, n, n);
}

void copy_list_colours(segment_t colour_list, near_ptr colours, std::uint16_t n) {
  const ColourCount* list = list_entries(colour_list, n);
  Le16* out = reinterpret_cast<Le16*>(lib::near_span(colours, std::size_t{n} * 2).data());
  for (std::uint32_t k = 0; k < n; ++k) out[k] = list[k].colour;
}

CombineLimits combine_limits(std::int16_t combine_range) {
  const int third = (combine_range + 2) / 3;  // C++ division truncates toward zero too
  return {static_cast<std::uint8_t>(combine_range), static_cast<std::uint8_t>(third)};
}

void swap_bytes(near_ptr a, near_ptr b, std::uint16_t count) {
  for (std::uint16_t k = 0; k < count; ++k) {
    const auto pa = static_cast<near_ptr>(a + k), pb = static_cast<near_ptr>(b + k);
    const std::uint8_t t = lib::near_byte(pa);
    lib::set_near_byte(pa, lib::near_byte(pb));
    lib::set_near_byte(pb, t);
  }
}

std::int16_t compare_colour_keys(near_ptr a, near_ptr b) {
  const std::uint16_t ka = colour_key(lib::near_word(a)), kb = colour_key(lib::near_word(b));
  return static_cast<std::int16_t>(ka > kb ? 1 : ka < kb ? -1 : 0);
}

namespace {

// sort_by_compare of 16-bit colours by compare_colour_keys, on a host copy: each word
// holds a colour's key in its high half and the colour in its low half, so the
// comparisons are those of the keys and an exchange moves key and colour together.
void sort_colours_by_key(near_ptr base, std::uint16_t n) {
  Le16* colours = reinterpret_cast<Le16*>(lib::near_span(base, std::size_t{n} * 2).data());
  std::vector<std::uint32_t> e(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint16_t c = colours[k];
    e[k] = std::uint32_t{colour_key(c)} << 16 | c;
  }
  const auto key = [&e](std::int32_t k) { return e[k] >> 16; };
  RangeStack<64> stack;
  stack.push(0, n - 1);
  while (!stack.empty()) {
    const auto [lo, hi] = stack.pop();
    const std::uint32_t pivot = key(lo);  // stays in place until the partition is over
    std::int32_t i = lo + 1, j = hi;
    while (i < j) {
      while (i < j && key(i) <= pivot) ++i;
      while (i <= j && pivot <= key(j)) --j;
      if (i < j) {
        std::swap(e[i], e[j]);
        ++i;
        --j;
      }
    }
    if (pivot > key(j)) std::swap(e[lo], e[j]);
    if (j > lo) --j;
    stack.push_parts(lo, j, i, hi);
  }
  for (std::uint32_t k = 0; k < n; ++k) colours[k] = static_cast<std::uint16_t>(e[k]);
}

}  // namespace

void sort_by_compare(near_ptr base, std::uint16_t n, std::uint16_t size, CompareRoutine compare) {
  if (n < 2) return;
  if (compare == compare_colour_keys && size == 2 && !lib::near_range_wraps(base, 2u * n)) {
    sort_colours_by_key(base, n);
    return;
  }
  const auto at = [base, size](std::int32_t k) {
    return static_cast<near_ptr>(base + static_cast<std::uint32_t>(k) * size);
  };
  RangeStack<64> stack;
  stack.push(0, n - 1);
  while (!stack.empty()) {
    const auto [lo, hi] = stack.pop();
    const near_ptr pivot = at(lo);  // stays in place until the partition is over
    std::int32_t i = lo + 1, j = hi;
    while (i < j) {
      while (i < j && compare(at(i), pivot) <= 0) ++i;
      while (i <= j && compare(pivot, at(j)) <= 0) --j;
      if (i < j) {
        swap_bytes(at(i), at(j), size);
        ++i;
        --j;
      }
    }
    if (compare(pivot, at(j)) > 0) swap_bytes(pivot, at(j), size);
    if (j > lo) --j;
    stack.push_parts(lo, j, i, hi);
  }
}

// Combining as written compares every anchor with every later colour. The merges it
// finds are these: taking the colours in list order, a colour is merged into the first
// colour before it that is within the limits and has not been merged itself, and
// stays (becomes an anchor) when there is none. So each colour only needs the
// earliest surviving anchor within range. Anchors sit in a 32 x 32 x 32 grid by their
// components (two survivors never share a cell: the second would be within range of
// the first), and each colour looks either at the grid cells within range or along
// the anchors in order, whichever is fewer. The counts then move in the order the
// anchor-by-anchor loop moves them.
std::uint16_t combine_colours(segment_t frequency_table, near_ptr colours, std::uint16_t n,
                              std::uint8_t sum_limit, std::uint8_t component_limit) {
  if (n == 0) return 0;
  Le16* array = reinterpret_cast<Le16*>(lib::near_span(colours, std::size_t{n} * 2).data());
  Le16* table = counters(frequency_table);
  constexpr std::uint16_t none = 0xFFFF;
  const int s = sum_limit, t = component_limit;

  // The offsets within range, as (dr, dg, db) steps in the grid.
  struct Step {
    std::int8_t dr, dg, db;
  };
  std::vector<Step> steps;
  const int reach = std::min({s, t, 31});
  for (int dr = -reach; dr <= reach; ++dr)
    for (int dg = -reach; dg <= reach; ++dg)
      for (int db = -reach; db <= reach; ++db)
        if (std::abs(dr) + std::abs(dg) + std::abs(db) <= s)
          steps.push_back({static_cast<std::int8_t>(dr), static_cast<std::int8_t>(dg),
                           static_cast<std::int8_t>(db)});

  std::vector<std::uint16_t> grid(32'768, none);  // survivor's list index by colour
  std::vector<std::uint16_t> anchors;             // survivors in list order
  std::vector<std::uint8_t> ar, ag, ab;           // their components
  std::vector<std::uint16_t> anchor_of(n, none);
  anchors.reserve(n);
  ar.reserve(n);
  ag.reserve(n);
  ab.reserve(n);
  std::uint16_t merged = 0;

  for (std::uint32_t j = 0; j < n; ++j) {
    const std::uint16_t c = array[j];
    if (c == removed_colour) continue;
    const int r = (c >> 10) & 31, g = (c >> 5) & 31, b = c & 31;
    std::uint16_t found = none;
    if (anchors.size() <= steps.size()) {
      for (std::size_t a = 0; a < anchors.size(); ++a) {
        const int dr = std::abs(ar[a] - r), dg = std::abs(ag[a] - g), db = std::abs(ab[a] - b);
        if (std::max({dr, dg, db}) <= t && dr + dg + db <= s) {
          found = anchors[a];
          break;
        }
      }
    } else {
      for (const Step& st : steps) {
        const int rr = r + st.dr, gg = g + st.dg, bb = b + st.db;
        if (static_cast<unsigned>(rr | gg | bb) > 31) continue;
        const std::uint16_t k = grid[rr << 10 | gg << 5 | bb];
        if (k < found) found = k;
      }
    }
    if (found != none) {
      anchor_of[j] = found;
      ++merged;
    } else {
      grid[c & 0x7FFF] = static_cast<std::uint16_t>(j);
      anchors.push_back(static_cast<std::uint16_t>(j));
      ar.push_back(static_cast<std::uint8_t>(r));
      ag.push_back(static_cast<std::uint8_t>(g));
      ab.push_back(static_cast<std::uint8_t>(b));
    }
  }

  // Each anchor's merged colours in list order, then the counts moved anchor by anchor.
  std::vector<std::uint16_t> first(n, none), next(n, none), last(n, none);
  for (std::uint32_t j = 0; j < n; ++j) {
    const std::uint16_t k = anchor_of[j];
    if (k == none) continue;
    if (first[k] == none)
      first[k] = static_cast<std::uint16_t>(j);
    else
      next[last[k]] = static_cast<std::uint16_t>(j);
    last[k] = static_cast<std::uint16_t>(j);
  }
  for (const std::uint16_t k : anchors) {
    const std::uint16_t a = array[k] & 0x7FFF;
    for (std::uint16_t j = first[k]; j != none; j = next[j]) {
      const std::uint16_t c = array[j] & 0x7FFF;
      array[j] = removed_colour;
      table[a] = saturating_add(table[a], table[c]);
      table[c] = 0;
    }
  }
  return merged;
}

}  // namespace kelvat
