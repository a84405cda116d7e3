// One PCX scan line from the reader's window: the run-length stream decoded into
// exactly one line of L bytes (every plane's part, one after another).
#pragma once

#include <cstdint>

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
// past `length`. The run's forms record (platform::forms) chooses between the two
// forms below; both give the same line and take the same bytes.
PcxLine decode_pcx_line(const std::uint8_t* window, std::uint32_t available, bool window_full,
                        std::uint8_t* line, std::uint32_t length, std::uint32_t& consumed);

// The portable form: literals 8 at a time, runs one at a time.
PcxLine decode_pcx_line_portable(const std::uint8_t* window, std::uint32_t available,
                                 bool window_full, std::uint8_t* line, std::uint32_t length,
                                 std::uint32_t& consumed);
// The fast form: 16 bytes at a time by byte shuffles, the portable one for the rest of
// the line. Only for a host whose forms name it (platform::Forms::pcx_line_blocks).
PcxLine decode_pcx_line_blocks(const std::uint8_t* window, std::uint32_t available,
                               bool window_full, std::uint8_t* line, std::uint32_t length,
                               std::uint32_t& consumed);

}  // namespace readers
