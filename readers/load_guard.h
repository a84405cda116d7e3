// The one way out of a reader: what a load holds until it ends, given back in one
// place on every way out, and the outcome the reader hands back.
#pragma once

#include <cstdint>

#include "lib/start/data_segment.h"
#include "readers/load_outcome.h"

namespace readers {

using lib::segment_t;

// Every reader keeps what it takes here and leaves through fail or loaded. The
// releases are explicit, not a destructor's: a fatal message during a load (the near
// heap exhausted, say) ends the run by unwinding the host's stack, and a release then
// would change the memory of a run that has already ended.
class LoadGuard {
 public:
  // The PC program's readers set load_status to 0 first, and a load in progress keeps it.
  LoadGuard();
  LoadGuard(const LoadGuard&) = delete;
  LoadGuard& operator=(const LoadGuard&) = delete;

  near_ptr picture = 0;
  near_ptr palette = 0;  // until the Picture owns it
  segment_t buffer = 0;  // a far block the load reads into
  segment_t block = 0;   // one more, taken after buffer, given back before it

  // The Picture takes the palette: from now on it goes with the Picture.
  void give_palette_to_picture();

  // Gives back everything held (block, buffer, palette, Picture, in that order), leaves
  // the reason in load_status, and gives the failed outcome.
  LoadOutcome fail(LoadStatus why);
  // Gives back the far blocks and hands the Picture to the caller, with what the driver
  // is to tell the user about it.
  LoadOutcome loaded(const LoadFacts& facts = {});
};

}  // namespace readers
