// Notes for the Linux user on standard error, beside what the PC printed: advice that a
// user would otherwise never learn (silenced by /s, and held back until the switches are
// read), and reasons for a failure the program has just reported (never silenced).
#pragma once

#include <cstdint>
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

// The line on standard error that names a failure, whatever /s says:
// "<what> '<file>': <why>" after the program's name. While a source is being converted
// (lib/start/source_runs.h) only the first line about it goes out: when the DOS layer
// has named the file and the host's reason, this adds nothing.
void note_failure(std::string_view what, std::string_view file, std::string_view why);
void note_failure(std::string_view what, near_ptr file, std::string_view why);
// The same for the source being converted, named as typed: for a failure that is about
// no file of its own (memory). Nothing between sources.
void note_source_failure(std::string_view what, std::string_view why);
// A DOS error number of the file layer in words ("no such file", "access denied").
std::string dos_error_words(std::uint16_t error);
// The reason in a console message of the program, as words for such a line: without
// the ": " or " " it starts with and the '.' it ends with.
std::string reason_text(near_ptr message);

}  // namespace lib
