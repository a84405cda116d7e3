// The item coding shared by Vendal packed blocks, packed BSAVE data and packed block
// pictures: a byte other than the run marker is one literal byte; the marker is
// followed by a count byte (1-255) and the value, or by 0, a 16-bit little-endian count
// (0 gives nothing: long_run_of_zero) and the value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers/quirk.h"

namespace readers {

// Quirk: a long run of count 0 changes nothing; refusing the file would lose a good
// picture.
//
// A long run of count 0 is taken as an item of no bytes, which every expander stores as
// nothing.
[[maybe_unused]] inline constexpr Quirk long_run_of_zero{};

struct RunItem {
  std::uint8_t value;
  std::uint16_t count;  // 1 for a literal
};

// Takes the item that starts at bytes[pos], never looking at bytes[end] or beyond, and
// moves pos past it. False when no whole item is left: the stream is at its end, or it
// ends inside a run (a damaged stream).
inline bool next_run_item(const std::uint8_t* bytes, std::size_t end, std::size_t& pos,
                          std::uint8_t marker, RunItem& item) {
  if (pos >= end) return false;
  const std::uint8_t b = bytes[pos];
  if (b != marker) {
    item = {b, 1};
    ++pos;
    return true;
  }
  if (end - pos < 3) return false;
  const std::uint8_t short_count = bytes[pos + 1];
  if (short_count != 0) {
    item = {bytes[pos + 2], short_count};
    pos += 3;
    return true;
  }
  if (end - pos < 5) return false;
  item = {bytes[pos + 4], static_cast<std::uint16_t>(bytes[pos + 2] | (bytes[pos + 3] << 8))};
  pos += 5;
  return true;
}

}  // namespace readers
