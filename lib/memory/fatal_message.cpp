#include "lib/memory/fatal_message.h"

#include <string>

#include "lib/start/console.h"
#include "lib/start/notes.h"
#include "lib/start/program_exit.h"
#include "lib/start/strings.h"

namespace lib {
namespace {

// The program ends right after, so the '$' is never put back.
void display_for_good(near_ptr s) {
  set_near_byte(static_cast<near_ptr>(s + string_length(s)), '$');
  dos_function(0x09, s);
}

}  // namespace

void fatal_message(std::initializer_list<near_ptr> messages) {
  std::string words;
  for (const near_ptr s : messages) {
    if (s == 0) break;  // the list may carry its own end mark
    words += host_text(s);
    display_for_good(s);
  }
  display_for_good(text(Text::line_end));
  note_source_failure("cannot convert", "the program's memory records are damaged (" + words + ")");
  program_exit(1);
}

}  // namespace lib
