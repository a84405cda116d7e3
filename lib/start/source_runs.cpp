/*
 * Brackets each conversion with begin_source and end_source, and turns failures survived under
 * keep_going into a final exit code.
 */
#include "lib/start/source_runs.h"

#include "lib/start/notes.h"
#include "lib/start/program_exit.h"
#include "platform/host_notes.h"
#include "platform/machine.h"

namespace lib {

bool keep_going() { return pc().profile().keep_going; }

bool convert_one_source(near_ptr name, const std::function<void()>& convert) {
  platform::begin_source(host_text(name));
  bool converted = true;
  if (!keep_going()) {
    convert();  // a failure ends the run here
  } else if (pc().attempt(convert) != 0) {
    // Counted before end_source, while the failing source is still the current one.
    platform::count_failed_source();
    converted = false;
  }
  platform::end_source();
  return converted;
}

void end_run(std::uint16_t code) {
  // Has to come first, since program_exit does not return.
  pc().end_run_at_exit();
  program_exit(code);
}

bool any_source_failed() { return !platform::failed_sources().empty(); }

void finish_sources(std::uint16_t attempted) {
  if (platform::note_failed_sources(attempted) != 0) program_exit(1);
}

}  // namespace lib
