// Notes for the Linux user on standard error, beside what the PC printed: advice that a
// user would otherwise never learn (silenced by /s, and held back until the switches are
// read), and reasons for a failure the program has just reported (never silenced).
#pragma once

#include <string>
#include <string_view>

#include "lib/start/near_access.h"

namespace lib {

// A near string as host text, for a note.
std::string host_text(near_ptr s);

// Advice: one line, unless the run is silent.
void note(std::string_view text);
// The reason of a failure just reported: one line, whatever the switches said.
void note_reason(std::string_view text);
// After the switches (and at exit): held advice goes out unless silent_mode is set.
void release_notes();
// After "Cannot open input file": for each name the program tried and the host did not
// have, a line naming it and the host's reason.
void note_failed_opens();
// Why a reader refuses a file, in more words than its load status has (where a damaged
// stream went wrong): kept by the reader, taken by the driver that reports the refusal
// and names the file. "" when the reader left none.
void keep_load_detail(std::string_view text);
std::string take_load_detail();

}  // namespace lib
