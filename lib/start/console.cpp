#include "lib/start/console.h"

#include <cstddef>
#include <string>

#include "lib/files/dos_services.h"
#include "lib/files/handles.h"
#include "lib/start/program_exit.h"
#include "lib/start/stack_space.h"
#include "lib/start/strings.h"
#include "platform/host_notes.h"

namespace lib {

void console_write(near_ptr s) { handle_write(1, s, string_length(s)); }

void print_text(near_ptr s) {
  if (silent_mode() == 0) console_write(s);
}

void print_line(near_ptr s) {
  if (silent_mode() != 0) return;
  console_write(s);
  console_write(text(Text::line_end));
}

near_ptr decimal_digits(std::uint16_t n) {
  const near_ptr buffer = near_address(lib_bss().number_digits);
  // Five digits and a NUL fill the buffer exactly at 65535. 407 is written as 7, 0, 4 from the end
  // and returns buffer + 2; the next call overwrites it.
  near_ptr at = static_cast<near_ptr>(buffer + sizeof(LibBss::number_digits) - 1);
  set_near_byte(at, 0);
  do {
    at = static_cast<near_ptr>(at - 1);
    set_near_byte(at, static_cast<std::uint8_t>('0' + n % 10));
    n = static_cast<std::uint16_t>(n / 10);
  } while (n != 0);
  return at;
}

void print_unsigned(std::uint16_t n) { print_text(decimal_digits(n)); }

void dos_function(std::uint8_t function, near_ptr p) {
  Regs r = dos_regs(function);
  r.dx = p;
  int21(r);
}

void dos_print(near_ptr s) {
  const near_ptr end = static_cast<near_ptr>(s + string_length(s));
  // The '$' replaces the NUL, so end must be found beforehand and the NUL restored for later
  // readers of the string.
  set_near_byte(end, '$');
  dos_function(0x09, s);
  set_near_byte(end, 0);
}

void dos_print_unsigned(std::uint16_t n) { dos_print(decimal_digits(n)); }

// Built on the stack from the end, as the 16-bit routine builds its digits; the room is
// given back before the caller goes on, so a figure printed after it is not changed.
void dos_print_unsigned_long(std::uint32_t n) {
  if (n <= 0xFFFF) return dos_print_unsigned(static_cast<std::uint16_t>(n));
  StackSpace digits(11);  // ten digits and the NUL
  auto at = static_cast<near_ptr>(digits.address() + 10);
  set_near_byte(at, 0);
  do {
    at = static_cast<near_ptr>(at - 1);
    set_near_byte(at, static_cast<std::uint8_t>('0' + n % 10));
    n /= 10;
  } while (n != 0);
  dos_print(at);
}

void abort_with_message(near_ptr s) {
  // After the message, the line that names the source being converted: a batch does not
  // say which one it was.
  const std::string& source = platform::current_source();
  std::string line;
  if (!source.empty()) {
    line = "cannot convert '" + source + "': the program gave up (";
    for (near_ptr p = s; near_byte(p) != 0; p = static_cast<near_ptr>(p + 1))
      line += static_cast<char>(near_byte(p));
    line += ')';
  }
  dos_print(text(Text::abort_prefix));
  // The program ends, so the '$' is not put back.
  set_near_byte(static_cast<near_ptr>(s + string_length(s)), '$');
  dos_function(0x09, s);
  dos_print(text(Text::line_end));
  if (!line.empty()) platform::note_failure(line);
  program_exit(1);
}

}  // namespace lib
