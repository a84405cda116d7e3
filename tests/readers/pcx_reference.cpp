// Byte by byte: a byte below 0xC0 is itself; any other is a run header whose low six
// bits count the copies of the byte after it. The reader's forms take the same bytes
// in larger steps.
#include "tests/readers/pcx_reference.h"

#include <algorithm>

namespace pcx_reference {
namespace {

constexpr std::uint8_t run_header = 0xC0;  // this byte and above head a run
constexpr std::uint8_t run_count = 0x3F;   // the header's bits that count the copies

}  // namespace

readers::PcxLine decode_line(const std::uint8_t* window, std::uint32_t available, bool window_full,
                             std::uint8_t* line, std::uint32_t length, std::uint32_t& consumed) {
  std::uint32_t pos = 0, out = 0;
  while (out < length && pos < available) {
    const std::uint8_t b = window[pos++];
    if (b < run_header) {
      line[out++] = b;
    } else if (pos < available) {  // a header without its value gives nothing
      const std::uint8_t value = window[pos++];
      const std::uint32_t n = std::min<std::uint32_t>(b & run_count, length - out);
      for (std::uint32_t k = 0; k < n; ++k) line[out++] = value;
    }
  }
  if (out < length) {
    if (window_full) return readers::PcxLine::window_too_small;
    while (out < length) line[out++] = 0;  // the file ended: the rest is 0
    pos = available;
  }
  consumed = pos;
  return readers::PcxLine::decoded;
}

}  // namespace pcx_reference
