#include "tests/support/heap_check.h"

#include <algorithm>
#include <cstddef>

namespace heap_check {
namespace {

// More steps than any heap or chain can have blocks: a longer walk is a loop.
constexpr std::size_t walk_limit = 0x10000;

std::uint16_t ds_word(const platform::Machine& m, std::uint32_t off) {
  return m.mem.read16(m.cpu.ds, static_cast<std::uint16_t>(off));
}

std::uint16_t init_word(const platform::Machine& m, std::size_t field) {
  return ds_word(m, lib::lib_init_offset + field);
}

std::uint16_t bss_word(const platform::Machine& m, std::size_t field) {
  return ds_word(m, init_word(m, offsetof(lib::LibInit, bss_start)) + field);
}

Mcb read_mcb(const platform::Machine& m, lib::segment_t seg) {
  return Mcb{seg, m.mem.read8(seg, 0), m.mem.read16(seg, 1), m.mem.read16(seg, 3)};
}

std::uint32_t mcb_next(const Mcb& b) { return std::uint32_t{b.seg} + 1 + b.size; }

}  // namespace

lib::near_ptr heap_start(const platform::Machine& m) {
  return lib::even(init_word(m, offsetof(lib::LibInit, bss_end)));
}
lib::near_ptr heap_break(const platform::Machine& m) {
  return init_word(m, offsetof(lib::LibInit, heap_break));
}
lib::near_ptr free_list(const platform::Machine& m) {
  return bss_word(m, offsetof(lib::LibBss, free_list));
}
lib::segment_t arena_start(const platform::Machine& m) {
  return bss_word(m, offsetof(lib::LibBss, arena_start));
}

std::vector<lib::near_ptr> free_blocks(const platform::Machine& m) {
  std::vector<lib::near_ptr> out;
  for (lib::near_ptr h = free_list(m); h != 0 && out.size() < walk_limit; h = ds_word(m, h))
    out.push_back(h);
  return out;
}

std::vector<Mcb> arena(const platform::Machine& m) {
  const lib::segment_t seg = arena_start(m);
  return seg == 0 ? std::vector<Mcb>{} : mcb_chain(m, seg);
}

std::vector<Mcb> mcb_chain(const platform::Machine& m, lib::segment_t seg) {
  std::vector<Mcb> out;
  while (out.size() < walk_limit) {
    out.push_back(read_mcb(m, seg));
    if (out.back().signature != 'M' || mcb_next(out.back()) > 0xFFFF) break;
    seg = static_cast<lib::segment_t>(mcb_next(out.back()));
  }
  return out;
}

::testing::AssertionResult near_heap_intact(const platform::Machine& m) {
  const std::uint32_t start = heap_start(m);
  const std::uint32_t brk = heap_break(m);
  if (brk < start || brk % 2 != 0)
    return ::testing::AssertionFailure() << "heap_break " << brk << " against heap start " << start;

  std::vector<lib::near_ptr> tiles;
  std::uint32_t at = start;
  while (at < brk) {
    if (tiles.size() == walk_limit) return ::testing::AssertionFailure() << "endless tiling";
    const std::uint16_t size = ds_word(m, at + 2);
    if (size % 2 != 0) return ::testing::AssertionFailure() << "odd size at block " << at;
    const std::uint32_t end = at + 4 + size;
    if (end > brk)
      return ::testing::AssertionFailure()
             << "block " << at << " of size " << size << " runs past heap_break " << brk;
    tiles.push_back(static_cast<lib::near_ptr>(at));
    at = end;
  }

  std::vector<lib::near_ptr> listed;
  std::uint32_t previous_end = 0;
  for (lib::near_ptr h = free_list(m); h != 0; h = ds_word(m, h)) {
    if (!listed.empty() && h <= listed.back())
      return ::testing::AssertionFailure() << "free list not ascending at " << h;
    if (!std::binary_search(tiles.begin(), tiles.end(), h))
      return ::testing::AssertionFailure() << "free block " << h << " is not a heap block";
    if (h == previous_end) return ::testing::AssertionFailure() << "free blocks touch at " << h;
    previous_end = std::uint32_t{h} + 4 + ds_word(m, h + 2u);
    if (previous_end == brk)
      return ::testing::AssertionFailure() << "free block " << h << " ends at heap_break";
    listed.push_back(h);
  }

  for (const lib::near_ptr h : tiles) {
    if (ds_word(m, h) != h && !std::binary_search(listed.begin(), listed.end(), h))
      return ::testing::AssertionFailure()
             << "block " << h << " is neither marked allocated nor on the free list";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult mcb_chain_intact(const platform::Machine& m) {
  const std::uint32_t top = m.profile().top_segment;
  const lib::segment_t arena_seg = arena_start(m);
  bool arena_seen = arena_seg == 0;
  lib::segment_t seg = m.first_mcb();
  for (std::size_t steps = 0; steps < walk_limit; ++steps) {
    const Mcb b = read_mcb(m, seg);
    arena_seen = arena_seen || seg == arena_seg;
    const std::uint32_t next = mcb_next(b);
    if (b.signature != 'M') {
      if (next != top)
        return ::testing::AssertionFailure()
               << "last block " << seg << " (signature " << int{b.signature} << ") ends at " << next
               << ", not at the top " << top;
      if (!arena_seen)
        return ::testing::AssertionFailure()
               << "arena_start " << arena_seg << " is not on the chain";
      return ::testing::AssertionSuccess();
    }
    if (next >= top)
      return ::testing::AssertionFailure()
             << "'M' block " << seg << " reaches " << next << ", past the top " << top;
    seg = static_cast<lib::segment_t>(next);
  }
  return ::testing::AssertionFailure() << "endless chain";
}

::testing::AssertionResult memory_intact(const platform::Machine& m) {
  ::testing::AssertionResult near = near_heap_intact(m);
  if (!near) return near;
  return mcb_chain_intact(m);
}

}  // namespace heap_check
