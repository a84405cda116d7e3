// Runs one reader on a file's bytes in a fresh machine and reports what it built, and
// whether the load left memory exactly as it found it (after freeing the Picture).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/start/data_segment.h"
#include "readers/load_outcome.h"

namespace reader_test {

using Bytes = std::vector<std::uint8_t>;
using Reader = std::function<readers::LoadOutcome(std::uint16_t)>;

struct LoadOptions {
  std::uint8_t memory_fill = 0xA5;  // stale RAM must never show in a picture
  bool strict_alloc = true;
  lib::segment_t top_segment = 0xA000;
  // When not 0: take (and keep) far memory before the load so that only this many
  // paragraphs are left free for the reader.
  std::uint16_t leave_far_paras = 0;
};

struct Loaded {
  int exit_code = -1;
  std::string console;
  bool returned = false;  // the reader came back (no fatal exit)
  bool failed = false;    // it handed back no Picture
  // load_status as the reader left it; the outcome's status is checked against it.
  std::uint16_t status = 0xFFFF;
  std::uint16_t rows_missing = 0;
  bool more_images = false;
  bool header_colours_unused = false;
  std::uint16_t width = 0, height = 0, x_org = 0, y_org = 0, plane_paras = 0;
  std::uint8_t bits = 0, extra_planes = 0;
  std::vector<Bytes> planes;  // each plane's (bits * width + 7) / 8 * height bytes
  bool has_palette = false;
  Bytes palette;                 // the PaletteInfo block: kind, then payload (its whole heap block)
  bool memory_restored = false;  // heaps and chain as before, invariants intact
  std::string memory_report;
};

Loaded load_bytes(const Bytes& file, const Reader& reader, const LoadOptions& options = {});

// Row m of plane k of a loaded picture.
Bytes picture_row(const Loaded& l, std::size_t k, std::size_t m);

}  // namespace reader_test
