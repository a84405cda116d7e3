// One PCX scan line from the reader's window: the run-length stream decoded into
// exactly one line of L bytes (every plane's part, one after another).
#pragma once

#include <cstdint>

namespace readers {

enum class PcxLine { decoded, window_too_small };

// Which way the bytes are decoded. Both give the same line and take the same bytes;
// `fastest` decodes 16 bytes at a time where the host has SSSE3 and POPCNT (nearly
// every x86-64 host), `portable` never does, so tests can hold the two side by side.
enum class PcxLineForm { fastest, portable };

// Decodes one scan line of `length` bytes from the window's first `available` bytes
// into `line` and sets `consumed` to the bytes it took. A run that reaches past the
// end of the line is cut there: each line is one stream of exactly `length` bytes.
// When the bytes run out before the line is full, either the file has ended (the
// window was not full) and the rest of the line is 0, like every line after it, or
// the line needs more than the whole window holds (`window_too_small`), which no
// encoder of the format writes. Nothing is read past `available` bytes, nor written
// past `length`.
PcxLine decode_pcx_line(const std::uint8_t* window, std::uint32_t available, bool window_full,
                        std::uint8_t* line, std::uint32_t length, std::uint32_t& consumed,
                        PcxLineForm form = PcxLineForm::fastest);

// Whether `fastest` decodes by blocks on this host.
bool pcx_lines_by_blocks();

}  // namespace readers
