/*
 * Finds third-party image commands through the shell, runs them quietly in a directory, and
 * unpacks the bytes of an uncompressed 16-bit Targa file into 15-bit colours.
 */
#include "tests/interop/tools.h"

#include <cstdlib>

namespace interop {

bool installed(const std::string& tool) { return netpbm::installed(tool); }

std::string imagemagick() {
  // Debian's ImageMagick 6 under its own name first: a plain "convert" on the path may
  // be something else that answers to the name.
  for (const char* tool : {"convert-im6.q16", "convert", "magick"}) {
    if (installed(tool) &&
        netpbm::run(std::string(tool) + " -version 2>/dev/null | grep -q ImageMagick"))
      return tool;
  }
  return "";
}

std::string graphicsmagick() { return installed("gm") ? "gm" : ""; }

bool run_in(const std::string& dir, const std::string& command) {
  // The parentheses put a whole chain of commands under one set of redirections; dir must hold no
  // single quote, which would end the quoting.
  return netpbm::run("cd '" + dir + "' && ( " + command + " ) > /dev/null 2>&1 < /dev/null");
}

TargaPixels targa_pixels(const std::string& b, bool as_stored) {
  if (b.size() < 18) return {};
  auto byte = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<std::uint8_t>(b[at]));
  };
  auto word = [&](std::size_t at) { return byte(at) | (byte(at + 1) << 8); };
  if (byte(2) != 2 || byte(16) != 16) return {};
  TargaPixels t{word(12), word(14), false, {}};
  std::size_t at = 18 + byte(0);
  // A colour map is skipped as its entry count times whole bytes per entry: 15 bits take (15 + 7)
  // / 8 = 2 bytes.
  if (byte(1) != 0) at += std::size_t{word(5)} * ((byte(7) + 7) / 8);
  if (b.size() < at + std::size_t{2} * t.width * t.height) return {};
  t.top_first = (byte(17) & 0x20) != 0;
  t.colours.resize(std::size_t{t.width} * t.height);
  for (unsigned row = 0; row < t.height; ++row) {
    // Stored bottom row first, a picture 10 high puts file row 0 at y = 9.
    const unsigned y = as_stored || t.top_first ? row : t.height - 1 - row;
    for (unsigned x = 0; x < t.width; ++x, at += 2)
      t.colours[std::size_t{y} * t.width + x] = static_cast<std::uint16_t>(word(at) & 0x7FFF);
  }
  return t;
}

}  // namespace interop
