// A run converts its sources one at a time. Each source is one part of the run: its
// failure is named on standard error (lib/start/notes.h), and with the host's
// --keep-going it ends that source's conversion only, and the run goes on with the next.
//
// Without --keep-going a failure ends the run through program_exit, as on the PC. With
// it, the PC's state goes back to what it was before the failing source (see
// platform::Machine::attempt): the blocks and files the source had taken are gone, and
// so is what a fatal message wrote into static data, while the console lines and the
// files written before stay. So a memory message that ended one source leaves the
// near heap, the far blocks and the memory control block chain as sound for the next
// one as they were for it.
#pragma once

#include <cstdint>
#include <functional>

#include "lib/start/near_access.h"

namespace lib {

// Whether the host's --keep-going was given.
bool keep_going();

// Converts one source: convert runs with name as the current source of the failure
// lines. True when it returned; false when the source failed and the run goes on
// (--keep-going): it is then counted among the failed sources.
bool convert_one_source(near_ptr name, const std::function<void()>& convert);

// Ends the whole run, even from inside convert_one_source under --keep-going: for a
// failure that no later source can go on past (two sources of the run in each other's
// way). Prints nothing of its own.
[[noreturn]] void end_run(std::uint16_t code);

// Whether any source has failed so far (only a run that goes on has such sources).
bool any_source_failed();

// At the end of the sources (attempted: how many the run had): when any failed, one line
// on standard error giving how many and naming them, then the end of the run with exit
// code 1. Else nothing.
void finish_sources(std::uint16_t attempted);

}  // namespace lib
