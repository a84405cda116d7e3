// A quirk: input that a reader accepts although the format, read strictly, would not
// have it. Each has a name, declared once where its reader handles it, under a comment
// that starts "Quirk:" and gives the reason in a line or two:
//
//   // Quirk: writers pad each plane line to an even length, as the format recommends.
//   constexpr bool pcx_plane_line_holds_row(...)
//
// Where the quirk is a value or a step of its own (a limit, a table, a function, a
// case), that declaration carries the name. Where it is a behaviour that the general
// code already gives, with nothing of its own to name, a Quirk constant does, beside
// the code that gives it. The table in readers/README.md and the lists at the top of
// each formats/ header are checked against these declarations (.ci/check-quirks).
#pragma once

namespace readers {

struct Quirk {};

}  // namespace readers
