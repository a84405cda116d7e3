/*
 * Turns near strings into host text and composes the lines handed to the platform's note
 * functions. The near-pointer and current-source helpers both go through the string_view form of
 * note_failure, so one place sets the wording. No state is kept here: the current source and the
 * load detail sit behind platform calls.
 */
#include "lib/start/notes.h"

#include "lib/start/console.h"
#include "lib/start/strings.h"
#include "platform/host_notes.h"
#include "platform/registers.h"

namespace lib {

// Copies bytes up to the NUL, so the result stays as it was when emulated memory changes later.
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

void note_failure(std::string_view what, std::string_view file, std::string_view why) {
  std::string line(what);
  line += " '";
  line += file;
  line += "': ";
  line += why;
  platform::note_failure(line);
}

void note_failure(std::string_view what, near_ptr file, std::string_view why) {
  note_failure(what, host_text(file), why);
}

void note_source_failure(std::string_view what, std::string_view why) {
  const std::string& source = platform::current_source();
  if (!source.empty()) note_failure(what, source, why);
}

std::string dos_error_words(std::uint16_t error) {
  namespace e = platform::dos_error;
  switch (error) {
    case e::file_not_found:
      return "no such file";
    case e::path_not_found:
      return "no such folder";
    case e::too_many_open_files:
      return "too many open files";
    case e::access_denied:
      return "access denied";
    default:
      return "DOS error " + std::to_string(error);
  }
}

std::string reason_text(near_ptr message) {
  std::string s = host_text(message);
  // For ": disk full." from is 2 and to drops from 12 to 11, leaving "disk full".
  const std::size_t from = s.starts_with(": ") ? 2 : s.starts_with(' ') ? 1 : 0;
  std::size_t to = s.size();
  // Testing to against from first keeps an empty message from being indexed before its start.
  if (to > from && s[to - 1] == '.') --to;
  return s.substr(from, to - from);
}

void keep_load_detail(std::string_view text) { platform::keep_load_detail(text); }

std::string take_load_detail() { return platform::take_load_detail(); }

}  // namespace lib
