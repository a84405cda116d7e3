// Room the program keeps on its own stack (the command-tail copy, the argument
// vector, buffers the PC program had as locals), reserved for as long as a
// StackSpace lives so that the near heap sees the same room as on the PC.
#pragma once

#include <cstdint>

#include "lib/start/near_access.h"

namespace lib {

inline std::uint16_t stack_pointer() { return pc().cpu.sp; }

// The stack pointer moves down by the (even) size. On the PC a reservation that
// reached below the heap break would silently overwrite heap blocks; here it ends
// the program with a message through DOS and exit code 1 instead.
class StackSpace {
 public:
  explicit StackSpace(std::uint16_t bytes);
  ~StackSpace() { pc().cpu.sp = static_cast<std::uint16_t>(pc().cpu.sp + bytes_); }
  StackSpace(const StackSpace&) = delete;
  StackSpace& operator=(const StackSpace&) = delete;
  near_ptr address() const { return address_; }

 private:
  std::uint16_t bytes_;
  near_ptr address_;
};

}  // namespace lib
