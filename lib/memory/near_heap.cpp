// The near heap. A free block's link word and the free_list word play the same
// part in the list walks, so the walks carry the near address of "the link word
// that points here": free_list's own address for the list head, a header's address
// (its link is its first word) for a real block.
#include "lib/memory/near_heap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/memory/fatal_message.h"
#include "lib/start/console.h"
#include "lib/start/notes.h"
#include "lib/start/program_exit.h"
#include "lib/start/strings.h"

namespace lib {
namespace {

constexpr std::uint16_t header_bytes = sizeof(BlockHeader);
constexpr std::uint16_t grow_limit = 0xFD00;

BlockHeader& header(near_ptr h) { return near_ref<BlockHeader>(h); }

near_ptr free_list_word() { return near_address(&lib_bss().free_list); }

// One past the block's last payload byte, without 16-bit wrap so that a damaged
// size can never seem to end at a lower block.
std::uint32_t block_end(near_ptr h) { return std::uint32_t{h} + header_bytes + header(h).size; }

// Room between heap_break and the stack pointer. A stack pointer of 0 is the top of
// a full 64 KB segment; a stack that has come below the break leaves no room at all.
std::int32_t stack_room() {
  const std::int32_t top = stack_pointer() == 0 ? 0x10000 : stack_pointer();
  return top - static_cast<std::int32_t>(heap_break());
}

// First fit: the header of the lowest free block of at least n bytes, or 0, with
// the link word that points at it.
near_ptr first_fit(std::uint16_t n, near_ptr& link_word) {
  link_word = free_list_word();
  for (near_ptr h = free_list(); h != 0; h = header(h).link) {
    if (header(h).size >= n) return h;
    link_word = h;
  }
  return 0;
}

[[noreturn]] void deallocation_error() { fatal_message({text(Text::deallocation_error)}); }

}  // namespace

near_ptr heap_grow(std::uint16_t bytes) {
  // Tested before rounding, which would turn 65,535 into 0; every count that
  // passes rounds to at most the limit.
  if (bytes > grow_limit) return 0;
  const std::uint16_t m = even(bytes);
  if (std::int32_t{m} + heap_reserve() > stack_room()) return 0;
  const near_ptr old_break = heap_break();
  heap_break() += m;
  return old_break;
}

near_ptr near_try_alloc(std::uint16_t count) {
  // Past the limit the rounding and the header would wrap round 16 bits.
  if (count > near_request_limit) return 0;
  std::uint16_t n = even(count);

  near_ptr link_word = 0;
  near_ptr h = first_fit(n, link_word);
  if (h != 0) {
    BlockHeader& found = header(h);
    if (found.size >= n + header_bytes) {
      const auto rest = static_cast<near_ptr>(h + header_bytes + n);
      header(rest).link = found.link;
      header(rest).size = static_cast<std::uint16_t>(found.size - n - header_bytes);
      set_near_word(link_word, rest);
    } else {
      // Two spare bytes or none cannot hold a header: they go with the block.
      set_near_word(link_word, found.link);
      n = found.size;
    }
  } else {
    h = heap_grow(static_cast<std::uint16_t>(n + header_bytes));
    if (h == 0) return 0;
  }
  header(h).size = n;
  header(h).link = h;
  return static_cast<near_ptr>(h + header_bytes);
}

std::uint16_t near_block_size(near_ptr p) {
  return header(static_cast<near_ptr>(p - header_bytes)).size;
}

void note_near_overflow(std::uint32_t asked, std::uint16_t free) {
  note_source_failure("cannot convert", "not enough memory in the program's 64 KB data segment (" +
                                            std::to_string(asked) + " bytes asked for, " +
                                            std::to_string(free) + " bytes free)");
}

void near_overflow(std::uint32_t count) {
  const std::uint16_t free = near_bytes_free();
  dos_print(text(Text::internal_overflow));
  dos_print_unsigned_long(count);
  dos_print(text(Text::bytes_requested));
  dos_print_unsigned(free);
  dos_print(text(Text::bytes_free));
  note_near_overflow(count, free);
  program_exit(1);
}

near_ptr near_alloc(std::uint16_t count) {
  const near_ptr p = near_try_alloc(count);
  if (p == 0) near_overflow(count);
  fill_bytes(p, count, 0);
  return p;
}

void near_free(near_ptr p) {
  const auto h = static_cast<near_ptr>(p - header_bytes);
  if (header(h).link != h) deallocation_error();

  // prev and pprev are link-word addresses; pprev only matters once prev is a block.
  const near_ptr head = free_list_word();
  near_ptr pprev = 0;
  near_ptr prev = head;
  near_ptr next = free_list();
  while (next != 0 && next < h) {
    pprev = prev;
    prev = next;
    next = header(next).link;
  }
  if (next == h) deallocation_error();

  header(h).link = next;
  set_near_word(prev, h);

  near_ptr in_hand = h;
  near_ptr before = prev;
  if (prev != head && block_end(prev) == h) {
    header(prev).size += static_cast<std::uint16_t>(header(h).size + header_bytes);
    header(prev).link = next;
    in_hand = prev;
    before = pprev;
  }
  if (next != 0 && block_end(in_hand) == next) {
    header(in_hand).size += static_cast<std::uint16_t>(header(next).size + header_bytes);
    header(in_hand).link = header(next).link;
  }
  if (block_end(in_hand) == heap_break()) {
    heap_break() = in_hand;
    set_near_word(before, 0);
  }
}

near_ptr near_realloc(near_ptr p, std::uint16_t count) {
  // A request no allocation can meet fails before anything is released, so the
  // caller keeps its block; rounding 65,535 up would otherwise ask for 0 bytes.
  if (count > near_request_limit) return 0;

  const auto h = static_cast<near_ptr>(p - header_bytes);
  const std::uint16_t old_size = header(h).size;
  const std::uint16_t n = count == 0 ? old_size : even(count);
  const std::uint16_t keep = std::min(old_size, n);

  near_free(p);

  // Releasing wrote only header words, so the contents are still at p. If the
  // allocation is going to land in a hole other than the block's own place, move
  // them there before its headers are written: the hole may be the lower neighbour
  // the block was merged into, whose new headers could fall inside the contents.
  near_ptr contents = p;
  near_ptr link_word = 0;
  const near_ptr fit = first_fit(n, link_word);
  if (fit != 0 && fit != h) {
    contents = static_cast<near_ptr>(fit + header_bytes);
    move_bytes(p, contents, keep);
  }

  const near_ptr q = near_try_alloc(n);
  if (q != 0 && q != contents) move_bytes(contents, q, keep);
  return q;
}

void near_release(near_ptr& variable) {
  if (variable != 0 && variable != holds_nothing) near_free(variable);
  variable = 0;
}

void near_release(Le16& variable) {
  if (variable != 0 && variable != holds_nothing) near_free(variable);
  variable = 0;
}

std::uint16_t near_bytes_free() {
  // A stack that has come within heap_reserve of the break leaves nothing to grow
  // into; the figure must not wrap round to a huge count then.
  const std::int32_t room = stack_room() - heap_reserve();
  return room > 0 ? static_cast<std::uint16_t>(room) : 0;
}

}  // namespace lib
