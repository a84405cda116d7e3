/*
 * Each __wrap_ function calls the library's own routine, then passes the returned segment through
 * note, which raises one shared mark and hands the segment back unchanged. In fuzz_pc.cpp,
 * run_checked resets the mark before a run and far_written_limit reads it to find where far memory
 * must still be untouched.
 */
#include "fuzz/support/far_high_water.h"

#include <algorithm>

#include "platform/dos_records.h"
#include "platform/machine.h"

namespace fuzz_pc {
namespace {

std::uint32_t high_water = 0;

platform::segment_t note(platform::segment_t block) {
  platform::Machine* const m = platform::current_machine;
  // Results 0 and 0xFFFF are not taken as blocks, and without a current machine there is no
  // control block to read.
  if (block != 0 && block != 0xFFFF && m != nullptr) {
    const auto& mcb =
        m->mem.ref<platform::MemoryControlBlock>(static_cast<platform::segment_t>(block - 1), 0);
    // The size leaves out the control block, so a block at 0x2000 of 0x10 paragraphs gives 0x2010.
    // Summing in 32 bits keeps a block near the top from wrapping to a low mark.
    high_water = std::max<std::uint32_t>(high_water, std::uint32_t{block} + mcb.size);
  }
  return block;
}

}  // namespace

std::uint32_t far_high_water() { return high_water; }
void reset_far_high_water() { high_water = 0; }

}  // namespace fuzz_pc

// The wrapped entry points, by their linker names: lib::far_try_alloc(unsigned short),
// far_alloc, far_try_alloc_bytes, far_alloc_bytes and far_realloc(unsigned short,
// unsigned short). Each __real_ name is the library's own function.
using fuzz_pc::note;
extern "C" {
std::uint16_t __real__ZN3lib13far_try_allocEt(std::uint16_t);
std::uint16_t __real__ZN3lib9far_allocEt(std::uint16_t);
std::uint16_t __real__ZN3lib19far_try_alloc_bytesEt(std::uint16_t);
std::uint16_t __real__ZN3lib15far_alloc_bytesEt(std::uint16_t);
std::uint16_t __real__ZN3lib11far_reallocEtt(std::uint16_t, std::uint16_t);

std::uint16_t __wrap__ZN3lib13far_try_allocEt(std::uint16_t paras) {
  return note(__real__ZN3lib13far_try_allocEt(paras));
}
std::uint16_t __wrap__ZN3lib9far_allocEt(std::uint16_t paras) {
  return note(__real__ZN3lib9far_allocEt(paras));
}
std::uint16_t __wrap__ZN3lib19far_try_alloc_bytesEt(std::uint16_t bytes) {
  return note(__real__ZN3lib19far_try_alloc_bytesEt(bytes));
}
std::uint16_t __wrap__ZN3lib15far_alloc_bytesEt(std::uint16_t bytes) {
  return note(__real__ZN3lib15far_alloc_bytesEt(bytes));
}
std::uint16_t __wrap__ZN3lib11far_reallocEtt(std::uint16_t seg, std::uint16_t paras) {
  return note(__real__ZN3lib11far_reallocEtt(seg, paras));
}
}
