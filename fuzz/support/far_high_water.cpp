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

// The wrapped entry points (far_wraps.inc): each __wrap_ function is what the program's
// call reaches, and passes the block its __real_ name, the library's own function,
// hands out through note().
using fuzz_pc::note;
extern "C" {
#define FAR_WRAP(symbol, parameters, arguments) \
  std::uint16_t __real_##symbol parameters;     \
  std::uint16_t __wrap_##symbol parameters { return note(__real_##symbol arguments); }
#include "fuzz/support/far_wraps.inc"
#undef FAR_WRAP
}
