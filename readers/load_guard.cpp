/*
 * Ends a load through fail(), which releases its blocks, palette and picture, or loaded(), which
 * releases the two far blocks and hands the picture out.
 */
#include "readers/load_guard.h"

#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/picture/picture.h"
#include "readers/reader_data.h"

namespace readers {

LoadGuard::LoadGuard() { set_load_status(LoadStatus::ok); }

void LoadGuard::give_palette_to_picture() {
  lib::picture_at(picture).palette_info = palette;
  // Cleared so that a later fail() does not itself release the block the picture now refers to.
  palette = 0;
}

LoadOutcome LoadGuard::fail(LoadStatus why) {
  lib::far_release(block);
  lib::far_release(buffer);
  lib::near_release(palette);
  lib::picture_free(picture);
  set_load_status(why);
  return failed_load(why);
}

LoadOutcome LoadGuard::loaded(const LoadFacts& facts) {
  lib::far_release(block);
  lib::far_release(buffer);
  LoadOutcome outcome;
  // Fills only the LoadFacts part; the picture is set separately.
  static_cast<LoadFacts&>(outcome) = facts;
  outcome.picture = picture;
  picture = 0;
  return outcome;
}

}  // namespace readers
