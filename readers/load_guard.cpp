#include "readers/load_guard.h"

#include "lib/memory/far_blocks.h"
#include "lib/memory/near_heap.h"
#include "lib/picture/picture.h"
#include "readers/reader_data.h"

namespace readers {

LoadGuard::LoadGuard() { set_load_status(LoadStatus::ok); }

void LoadGuard::give_palette_to_picture() {
  lib::picture_at(picture).palette_info = palette;
  palette = 0;
}

LoadOutcome LoadGuard::fail(LoadStatus why) {
  lib::far_release(block);
  lib::far_release(buffer);
  lib::near_release(palette);
  lib::picture_free(picture);
  set_load_status(why);
  return LoadOutcome{load_failed, why};
}

LoadOutcome LoadGuard::loaded(std::uint16_t rows_missing, bool more_images) {
  lib::far_release(block);
  lib::far_release(buffer);
  const near_ptr p = picture;
  picture = 0;
  return LoadOutcome{p, LoadStatus::ok, rows_missing, more_images};
}

}  // namespace readers
