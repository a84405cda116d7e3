// Far memory. DOS is asked once, for 100 paragraphs, only to learn where free memory
// begins; from then on the control block chain from arena_start is walked and
// rewritten here. DOS function 49h only marks the probe block free, so until the
// first merge pass the arena starts with two free blocks (the probe's 100 paragraphs
// and the rest); a larger request passes over the first one.
#include "lib/memory/far_blocks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "lib/files/dos_services.h"
#include "lib/graphics/bios_services.h"
#include "lib/start/console.h"
#include "lib/start/notes.h"
#include "lib/start/program_exit.h"

namespace lib {
namespace {

using platform::mcb_mid;
constexpr std::uint16_t probe_paras = 100;

MemoryControlBlock& mcb(segment_t seg) { return far_ref<MemoryControlBlock>(seg, 0); }

// The control block after seg's block, or 0 when the size would carry it past the
// last paragraph: a damaged chain must not lead a walk round the address space.
segment_t next_mcb(segment_t seg) {
  const std::uint32_t n = platform::mcb_next(seg, mcb(seg).size);
  return n > 0xFFFF ? 0 : static_cast<segment_t>(n);
}

void find_arena() {
  Regs r = dos_regs(0x48);
  r.bx = probe_paras;
  int21(r);
  if (r.carry) return;
  arena_start() = static_cast<segment_t>(r.ax - 1);
  Regs release = dos_regs(0x49);
  release.es = r.ax;
  int21(release);
}

// First fit from arena_start, no merging: the control block of the lowest free
// block of at least paras, or 0. The last block is tried before its signature ends
// the walk.
segment_t first_fit(std::uint16_t paras) {
  segment_t seg = arena_start();
  if (seg == 0) return 0;
  for (;;) {
    const MemoryControlBlock& b = mcb(seg);
    if (b.owner == 0 && b.size >= paras) return seg;
    if (b.signature != mcb_mid) return 0;
    seg = next_mcb(seg);
    if (seg == 0) return 0;
  }
}

// Cuts a free block down to paras (a block exactly that big is taken whole) and
// stamps it as the program's. The rest keeps the old signature, so the chain's end
// stays where it was.
segment_t take_block(segment_t seg, std::uint16_t paras) {
  MemoryControlBlock& b = mcb(seg);
  if (b.size > paras) {
    MemoryControlBlock& rest = mcb(static_cast<segment_t>(seg + 1 + paras));
    rest.signature = b.signature;
    rest.owner = 0;
    rest.size = static_cast<std::uint16_t>(b.size - paras - 1);
    b.signature = mcb_mid;
  }
  b.owner = psp_segment();
  b.size = paras;
  return static_cast<segment_t>(seg + 1);
}

// Whether seg's paragraph below is a control block of the arena that the program
// owns: only such a block may be released.
bool owned_block(segment_t seg) {
  if (arena_start() == 0) return false;
  const auto wanted = static_cast<segment_t>(seg - 1);
  for (segment_t at = arena_start(); at != 0; at = next_mcb(at)) {
    if (at == wanted) return mcb(at).owner == psp_segment();
    if (at > wanted || mcb(at).signature != mcb_mid) return false;
  }
  return false;
}

}  // namespace

void far_overflow(Text message, std::uint64_t paras) {
  const auto asked = static_cast<std::uint32_t>(paras / 64);
  const auto free = static_cast<std::uint16_t>(far_largest_free() / 64);
  dos_print(text(message));
  dos_print_unsigned_long(asked);
  dos_print(text(Text::k_requested));
  dos_print_unsigned(free);
  dos_print(text(Text::k_free));
  note_source_failure("cannot convert", "not enough memory on the PC (" + std::to_string(asked) +
                                            " KB asked for, " + std::to_string(free) + " KB free)");
  program_exit(1);
}

namespace {

// An ascending copy: for a destination below the source, or apart from it, that is
// what memmove does; a destination inside the source above its start gets the
// ascending result too.
void copy_ascending(std::uint8_t* destination, const std::uint8_t* source, std::size_t bytes) {
  if (destination <= source || destination >= source + bytes) {
    std::memmove(destination, source, bytes);
  } else {
    for (std::size_t i = 0; i < bytes; ++i) destination[i] = source[i];
  }
}

}  // namespace

segment_t far_try_alloc(std::uint16_t paras) {
  if (arena_start() == 0) find_arena();
  if (arena_start() == 0) return 0;
  disable_interrupts();
  const segment_t seg = first_fit(paras);
  const segment_t block = seg == 0 ? 0 : take_block(seg, paras);
  enable_interrupts();
  return block;
}

segment_t far_alloc(std::uint16_t paras) {
  const segment_t seg = far_try_alloc(paras);
  if (seg == 0) far_overflow(Text::external_overflow, paras);
  return seg;
}

segment_t far_try_alloc_bytes(std::uint16_t bytes) { return far_try_alloc(paras_for_bytes(bytes)); }

segment_t far_alloc_bytes(std::uint16_t bytes) { return far_alloc(paras_for_bytes(bytes)); }

std::uint16_t far_largest_free() {
  if (arena_start() == 0) return 0;
  std::uint16_t largest = 0;
  segment_t seg = arena_start();
  while (seg != 0) {
    MemoryControlBlock& b = mcb(seg);
    if (b.owner != 0) {
      if (b.signature != mcb_mid) break;
      seg = next_mcb(seg);
      continue;
    }
    largest = std::max<std::uint16_t>(largest, b.size);
    if (b.signature != mcb_mid) break;
    const segment_t next = next_mcb(seg);
    if (next == 0) break;
    const MemoryControlBlock& n = mcb(next);
    if (n.owner == 0) {
      // Take the free neighbour in and look at this block again.
      b.signature = n.signature;
      b.size = static_cast<std::uint16_t>(b.size + n.size + 1);
    } else {
      seg = next;
    }
  }
  return largest;
}

void far_free(segment_t seg) {
  // A segment that was never handed out is left alone: stamping "free" into
  // whatever lies below it would corrupt the chain or somebody's data.
  if (!owned_block(seg)) return;
  mcb(static_cast<segment_t>(seg - 1)).owner = 0;
  far_largest_free();
}

void far_release(segment_t& variable) {
  if (variable != 0 && variable != holds_nothing) far_free(variable);
  variable = 0;
}

void far_release(Le16& variable) {
  if (variable != 0 && variable != holds_nothing) far_free(variable);
  variable = 0;
}

segment_t far_realloc(segment_t seg, std::uint16_t paras) {
  if (seg == 0) return 0;
  const std::uint16_t old_size = mcb(static_cast<segment_t>(seg - 1)).size;
  far_free(seg);  // merges the block with its free neighbours; the contents stay
  const std::uint16_t n = paras == 0 ? old_size : paras;
  const segment_t found = first_fit(n);
  if (found == 0) far_overflow(Text::external_realloc_overflow, paras);
  const auto block = static_cast<segment_t>(found + 1);
  // The copy comes before the split, whose new control block may lie in the source.
  if (block != seg) far_copy_paras(seg, block, std::min(old_size, n));
  return take_block(found, n);
}

void far_copy_paras(segment_t source, segment_t destination, std::uint16_t paras) {
  if (source == destination) return;
  // The odd piece first, then whole 64 KB windows, each inside one segment.
  const std::uint16_t first = paras % paras_per_window;
  copy_ascending(far_bytes(destination, 0, first * 16u), far_bytes(source, 0, first * 16u),
                 first * 16u);
  source = static_cast<segment_t>(source + first);
  destination = static_cast<segment_t>(destination + first);
  for (std::uint16_t k = paras / paras_per_window; k > 0; --k) {
    copy_ascending(far_bytes(destination, 0, 0x10000), far_bytes(source, 0, 0x10000), 0x10000);
    source = static_cast<segment_t>(source + paras_per_window);
    destination = static_cast<segment_t>(destination + paras_per_window);
  }
}

std::uint16_t paras_for_bytes(std::uint32_t bytes) {
  return static_cast<std::uint16_t>((bytes + 15) / 16);
}

}  // namespace lib
