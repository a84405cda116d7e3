// One PCX scan line from the reader's window: the run-length stream decoded into
// exactly one line of L bytes (every plane's part, one after another).
#pragma once

#include <cstdint>

#include "platform/hot_loop.h"

namespace readers {

enum class PcxLine { decoded, window_too_small };

// Decodes one scan line of `length` bytes from the window's first `available` bytes
// into `line` and sets `consumed` to the bytes it took. A run that reaches past the
// end of the line is cut there (run_cut_at_line_end): each line is one stream of
// exactly `length` bytes.
// When the bytes run out before the line is full, either the file has ended (the
// window was not full) and the rest of the line is 0, like every line after it, or
// the line needs more than the whole window holds (`window_too_small`), which no
// encoder of the format writes. Nothing is read past `available` bytes, nor written
// past `length`. Runs the run's form of pcx_line_decoding.
PcxLine decode_pcx_line(const std::uint8_t* window, std::uint32_t available, bool window_full,
                        std::uint8_t* line, std::uint32_t length, std::uint32_t& consumed);

using PcxLineForm = PcxLine(const std::uint8_t* window, std::uint32_t available, bool window_full,
                            std::uint8_t* line, std::uint32_t length, std::uint32_t& consumed);

// The forms of decode_pcx_line, which give the same line and take the same bytes:
//   "SSSE3 and POPCNT, 16 bytes at a time": byte shuffles over blocks of 16 bytes, the
//       portable loop for the rest of the line;
//   "portable": plain C++, literals 8 at a time as one 64-bit word, runs one at a time.
//       Not the byte-at-a-time decoder: that one is kept with the tests as the reference
//       both are held to (tests/readers/pcx_reference.h).
extern const platform::HotLoop<PcxLineForm> pcx_line_decoding;

}  // namespace readers
