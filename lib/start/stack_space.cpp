#include "lib/start/stack_space.h"

#include <string>

#include "lib/start/static_data.h"
#include "platform/host_notes.h"
#include "platform/registers.h"

namespace lib {
namespace {

void display(Text t) {
  const near_ptr s = text(t);
  set_near_byte(static_cast<near_ptr>(s + lib_texts.texts[static_cast<std::size_t>(t)].size()),
                '$');
  platform::Regs r;
  r.ax = 0x0900;
  r.ds = data_segment();
  r.dx = s;
  pc().int21(r);
}

// The stack sits below everything else the library has, so its one fatal message
// goes to DOS directly, as the start-up's does, and DOS closes the files.
[[noreturn]] void stack_into_heap() {
  display(Text::abort_prefix);
  display(Text::stack_into_heap);
  display(Text::line_end);
  const std::string& source = platform::current_source();
  if (!source.empty())
    platform::note_failure("cannot convert '" + source +
                           "': not enough memory for the program's stack");
  platform::Regs r;
  r.ax = 0x4C01;
  pc().int21(r);
  platform::platform_fault("DOS did not end the program");
}

}  // namespace

StackSpace::StackSpace(std::uint16_t bytes) : bytes_(even(bytes)) {
  // A stack pointer of 0 is the top of a full 64 KB segment before the first push.
  const std::uint32_t sp = stack_pointer() == 0 ? 0x10000 : stack_pointer();
  if (bytes_ > sp || sp - bytes_ < lib_init().heap_break) stack_into_heap();
  pc().cpu.sp = static_cast<std::uint16_t>(sp - bytes_);
  address_ = pc().cpu.sp;
}

}  // namespace lib
