#include "lib/files/run_names.h"

#include <cstring>

#include "lib/files/dos_services.h"
#include "lib/start/console.h"
#include "lib/start/notes.h"
#include "lib/start/stack_space.h"
#include "lib/start/static_data.h"

namespace lib {
namespace {

constexpr std::uint16_t true_name_size = 128;

// The one name DOS gives the file of this name, or nothing when it cannot name it.
std::optional<std::string> true_name(near_ptr name) {
  StackSpace out(true_name_size);
  Regs r = dos_regs(0x60);
  r.si = name;
  r.di = out.address();
  int21(r);
  if (r.carry) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(near_bytes(out.address(), true_name_size));
  return std::string(bytes, strnlen(bytes, true_name_size));
}

// A console line of host text, through a copy on the program's stack: a text of the
// program's static data would move the near heap and every figure of free memory.
void print_host_text(const std::string& text) {
  StackSpace copy(static_cast<std::uint16_t>(text.size() + 1));
  std::memcpy(near_bytes(copy.address(), static_cast<std::uint16_t>(text.size())), text.data(),
              text.size());
  set_near_byte(static_cast<near_ptr>(copy.address() + text.size()), 0);
  print_text(copy.address());
}

}  // namespace

std::optional<RunNames::Clash> RunNames::add(near_ptr source, near_ptr output) {
  const std::string source_text = host_text(source);
  const auto source_id = true_name(source);
  const auto output_id = true_name(output);
  if (source_id) sources_.emplace(*source_id, source_text);
  if (output_id) outputs_.emplace(*output_id, source_text);
  if (source_id) {
    const auto hit = outputs_.find(*source_id);
    if (hit != outputs_.end()) return Clash{source_text, hit->second};
  }
  if (output_id) {
    const auto hit = sources_.find(*output_id);
    if (hit != sources_.end()) return Clash{hit->second, source_text};
  }
  return std::nullopt;
}

void print_clash(const RunNames::Clash& clash, near_ptr own_output_text) {
  note_failure("cannot convert", clash.output_of,
               clash.own() ? "its own output would replace it: rename it first"
                           : "its output would replace '" + clash.source + "': rename one first");
  if (clash.own()) {
    print_host_text(clash.source);
    print_line(own_output_text);
    return;
  }
  print_host_text(clash.source + " would be replaced by the output picture of " + clash.output_of +
                  ": rename it first.");
  print_text(text(Text::line_end));
}

}  // namespace lib
