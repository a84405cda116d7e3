// Faults injected into a running program through the machine's hook before every
// DOS call: something happens to a host file just before the program's n-th open of
// a name, as if another program had touched it in between.
#pragma once

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>

#include "platform/machine.h"
#include "platform/registers.h"

namespace fault_hooks {

// The NUL-terminated name at ds:dx of an open call, lower-cased.
inline std::string opened_name(const platform::Regs& r) {
  std::string name;
  for (std::uint16_t i = 0; i < 128; ++i) {
    const std::uint8_t c =
        platform::machine().mem.read8(r.ds, static_cast<std::uint16_t>(r.dx + i));
    if (c == 0) break;
    name += static_cast<char>(std::tolower(c));
  }
  return name;
}

// Runs act once, just before the n-th (1 = first) open of the DOS name.
inline std::function<void(const platform::Regs&)> before_open(const std::string& dos_name, int n,
                                                              std::function<void()> act) {
  auto seen = std::make_shared<int>(0);
  return [=](const platform::Regs& r) {
    if (platform::dos_function_of(r) != platform::DosFunction::open || opened_name(r) != dos_name)
      return;
    if (++*seen == n) act();
  };
}

}  // namespace fault_hooks
