// Outputs being written: each one lives under a temporary name in its own folder until
// its DOS close succeeds, and only then takes its real name by a rename over the
// earlier file; a new output lives as a file of no name at all, and its close links it
// under its name. The table here is what a signal handler needs to leave nothing behind
// when the run is stopped: the temporary names (or the descriptors of the unnamed
// files) and the names the user knows, in plain memory that the handler can read
// without allocating. Internal to platform/.
#pragma once

#include <string>

namespace platform::pending_outputs {

// Most outputs being written at once; a program writes one at a time, and a DOS
// handle table has 20 entries.
inline constexpr int slot_count = 32;

// The program's name for temporary names and the interrupt line ("zorvel").
void set_program(const std::string& name);
const char* program();

// Takes a slot for an output whose temporary file is about to be created; -1 when none
// is free (the output is then written all the same, only an interrupt would leave its
// temporary file behind). An interrupt does not touch the name until created() says
// the file is this run's: a name that the exclusive create found taken is someone
// else's. The name and what it shows are copied before the create, so that between
// the create and created() lie a few instructions, not a copy. An unnamed file has no
// temporary name (""): created() is given its descriptor instead, which tells an
// interrupt whether the close had linked it yet; the file itself goes with the process.
int reserve(const std::string& temporary, const std::string& shown);
void created(int slot, int unnamed_fd = -1);
// The rename (or the link) is under way: an interrupt now removes the temporary file
// only if the rename has not yet taken it, and names an unnamed output only if it is
// not yet linked.
void committing(int slot);
// The output is renamed, linked or given up: the slot is free again.
void release(int slot);

// SIGINT, SIGTERM, SIGHUP and SIGPIPE remove every temporary file, name each output
// that was not written on standard error, and end the process as that signal ends it.
void install_signal_handlers();

}  // namespace platform::pending_outputs
