// Functions 48h, 49h and 4Ah on the memory control block chain. As in MS-DOS,
// release only marks a block free; neighbouring free blocks are joined when an
// allocation or a resize walks over them.
#include <algorithm>

#include "platform/dos.h"

namespace platform {
namespace {

// A control block in place, with the few steps the services take on it.
struct Mcb {
  MemoryControlBlock& b;
  segment_t seg;
  Mcb(Memory& mem, segment_t at) : b(mem.ref<MemoryControlBlock>(at, 0)), seg(at) {}
  std::uint8_t sig() const { return b.signature; }
  std::uint16_t owner() const { return b.owner; }
  std::uint16_t size() const { return b.size; }
  void set(std::uint8_t s, std::uint16_t owner, std::uint16_t size) {
    b.signature = s;
    b.owner = owner;
    b.size = size;
  }
  // The following block's segment, or 0 when it would leave the address space.
  segment_t next() const {
    const std::uint32_t n = mcb_next(seg, size());
    return n > 0xFFFF ? 0 : static_cast<segment_t>(n);
  }
};

}  // namespace

bool Dos::valid_mcb(segment_t seg) const {
  const std::uint8_t s = m_.mem.ref<MemoryControlBlock>(seg, 0).signature;
  return s == mcb_mid || s == mcb_last;
}

// Joins every free block that directly follows the free block at mcb into it.
void Dos::merge_free_after(segment_t seg) {
  Mcb b{m_.mem, seg};
  while (b.sig() == mcb_mid) {
    const segment_t n = b.next();
    if (n == 0 || !valid_mcb(n)) return;
    Mcb next{m_.mem, n};
    if (next.owner() != 0) return;
    b.set(next.sig(), b.owner(), static_cast<std::uint16_t>(b.size() + next.size() + 1));
  }
}

void Dos::allocate(Regs& r) {
  const std::uint16_t want = r.bx;
  std::uint16_t largest = 0;
  segment_t seg = first_mcb_;
  for (;;) {
    if (!valid_mcb(seg)) return fail(r, dos_error::mcb_destroyed);
    Mcb b{m_.mem, seg};
    if (b.owner() == 0) {
      merge_free_after(seg);
      if (b.size() >= want) {
        if (b.size() > want) {
          Mcb rest{m_.mem, static_cast<segment_t>(seg + 1 + want)};
          rest.set(b.sig(), 0, static_cast<std::uint16_t>(b.size() - want - 1));
          b.set(mcb_mid, current_psp_, want);
        } else {
          b.set(b.sig(), current_psp_, want);
        }
        r.ax = static_cast<std::uint16_t>(seg + 1);
        return;
      }
      largest = std::max(largest, b.size());
    }
    if (b.sig() == mcb_last) break;
    seg = b.next();
    if (seg == 0) return fail(r, dos_error::mcb_destroyed);
  }
  fail(r, dos_error::insufficient_memory);
  r.bx = largest;
}

void Dos::release(Regs& r) {
  const segment_t seg = static_cast<segment_t>(r.es - 1);
  if (!valid_mcb(seg)) return fail(r, dos_error::invalid_block);
  m_.mem.ref<MemoryControlBlock>(seg, 0).owner = 0;
}

void Dos::resize(Regs& r) {
  const segment_t seg = static_cast<segment_t>(r.es - 1);
  if (!valid_mcb(seg)) return fail(r, dos_error::invalid_block);
  Mcb b{m_.mem, seg};
  const std::uint16_t want = r.bx;
  if (want > b.size()) {
    // Take in the free blocks that follow, then see whether they suffice.
    const std::uint16_t owner = b.owner();
    b.set(b.sig(), 0, b.size());
    merge_free_after(seg);
    b.set(b.sig(), owner, b.size());
    if (want > b.size()) {
      fail(r, dos_error::insufficient_memory);
      r.bx = b.size();
      return;
    }
  }
  if (want < b.size()) {
    Mcb rest{m_.mem, static_cast<segment_t>(seg + 1 + want)};
    rest.set(b.sig(), 0, static_cast<std::uint16_t>(b.size() - want - 1));
    b.set(mcb_mid, b.owner(), want);
    merge_free_after(rest.seg);
  }
}

}  // namespace platform
