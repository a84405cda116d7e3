// What every reader hands back: the new Picture, or the failure with its reason, and
// the facts of the load that the driver tells the user about. The PC program's readers
// returned a Picture or -1 and left their reason in the global load_status; they still
// leave it there (readers/reader_data.h), and the driver reads this value instead.
#pragma once

#include <cstdint>

#include "lib/start/near_access.h"

namespace readers {

using lib::near_ptr;

// What a reader hands back instead of a Picture.
inline constexpr near_ptr load_failed = 0xFFFF;

// Why a load failed. The numbers are the PC program's load_status values.
enum class LoadStatus : std::uint16_t {
  ok = 0,
  bad_file = 1,        // read or format failure
  no_picture = 3,      // the Picture or a work block not created
  no_data_buffer = 4,  // BSAVE: no far memory for the screen data
  // The header, otherwise sound, gives a width or a height of 0: there is nothing to
  // convert, and a file of the header alone must not pass for a picture.
  no_pixels = 5,
};

// What the driver tells the user about a picture that loaded, which the PC program
// printed nothing about. All of it is 0 after a failed load.
struct LoadFacts {
  // Rows of the picture that its file did not give whole (the data ended early); what
  // they show is the reader's own. 0 for a complete picture.
  std::uint16_t rows_missing = 0;
  // A GIF: a further image follows the one loaded, which alone is converted.
  bool more_images = false;
  // A 4-colour PCX whose header holds colours: a 4-colour picture has no palette of its
  // kind in a PCX, so it is shown in the CGA's colours (header_colours_of_four_unused).
  bool header_colours_unused = false;
};

struct LoadOutcome : LoadFacts {
  near_ptr picture = load_failed;  // the new Picture, which the caller owns
  LoadStatus status = LoadStatus::ok;

  bool loaded() const { return picture != load_failed; }
};

// The outcome of a load that failed for `why`.
inline LoadOutcome failed_load(LoadStatus why) {
  LoadOutcome outcome;
  outcome.status = why;
  return outcome;
}

}  // namespace readers
