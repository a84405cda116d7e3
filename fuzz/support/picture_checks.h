// What every picture a reader hands back must satisfy before anyone reads it, and the
// free memory a load must give back. The export walks a picture's planes by its own
// fields, so a record that promises more than its far block holds would be read past
// its end: such a picture is a reader's fault, caught here at the reader.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"
#include "readers/load_outcome.h"

namespace fuzz_pc {

struct FreeMemory {
  std::uint16_t near_bytes = 0;
  std::uint16_t far_paras = 0;
};
// Finds the far arena first (the allocator does that on its first request), so that
// later figures compare like with like.
FreeMemory free_memory();
// near_too false: the near heap is not compared (after select_mode, whose screen row
// table stays until the next mode is selected).
void expect_free_memory(const char* where, const FreeMemory& before, bool near_too = true);

// After load_picture (or any reader): the outcome and load_status agree; a failure has
// a failure status and left the memory checks holding; a picture has status 0, planes
// inside its far block, a palette block on the near heap if any, no more rows missing
// than it has, and the checks hold with its block held.
void check_loaded(const readers::LoadOutcome& loaded);

}  // namespace fuzz_pc
