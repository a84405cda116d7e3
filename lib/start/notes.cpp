#include "lib/start/notes.h"

#include "lib/start/console.h"
#include "lib/start/strings.h"
#include "platform/host_notes.h"

namespace lib {

std::string host_text(near_ptr s) {
  std::string out;
  for (near_ptr p = s; near_byte(p) != 0; p = static_cast<near_ptr>(p + 1))
    out += static_cast<char>(near_byte(p));
  return out;
}

void note(std::string_view text) { platform::note_advice(text); }

void note_reason(std::string_view text) { platform::note_reason(text); }

void release_notes() { platform::release_advice(silent_mode() != 0); }

void note_failed_opens() { platform::note_failed_opens(); }

void keep_load_detail(std::string_view text) { platform::keep_load_detail(text); }

std::string take_load_detail() { return platform::take_load_detail(); }

}  // namespace lib
