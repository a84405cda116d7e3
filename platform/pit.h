// Channel 0 of the 8253/8254 interval timer, driven by the machine's clock. The
// BIOS would count ticks in its timer interrupt; here latching the counter samples
// the clock once and sets the BIOS tick count from the same sample, so the two
// always agree.
#pragma once

#include <cstdint>

namespace platform {

class Machine;

class Pit {
 public:
  explicit Pit(Machine& m) : m_(m) {}
  void write(std::uint16_t port, std::uint8_t value);
  std::uint8_t read(std::uint16_t port);
  // Sets the BIOS tick count at 0040:006C from the clock.
  void update_ticks();

 private:
  void latch();

  Machine& m_;
  std::uint16_t latched_ = 0;
  int latched_bytes_left_ = 0;
};

}  // namespace platform
