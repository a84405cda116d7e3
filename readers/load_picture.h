// Format detection: the file's first bytes choose the reader.
#pragma once

#include <cstdint>
#include <span>

#include "readers/load_outcome.h"

namespace readers {

// One format ZORVEL reads: its name, the test of a file's first bytes that chooses it
// (beside its layout in formats/), and its reader, which is given the handle at the
// file's first byte.
struct PictureFormat {
  const char* name;
  bool (*signature)(std::span<const std::uint8_t> first);
  LoadOutcome (*load)(std::uint16_t handle);
};

// How many of a file's first bytes detection reads: a block picture's header, the
// longest that any test looks at.
inline constexpr std::uint16_t detection_bytes = 12;

// The format that a file's first bytes (as many as it has, up to detection_bytes) choose:
// GIF, Vendal, BSAVE, PCX tried in that order, and the block picture, which has no
// signature, for everything else.
const PictureFormat& format_of(std::span<const std::uint8_t> first);

// Reads the first bytes, moves back to the file's start and hands the file to the
// reader of its format. The new Picture or the failure, with load_status set; the file
// position is left wherever the reader left it.
LoadOutcome load_picture(std::uint16_t handle);

}  // namespace readers
