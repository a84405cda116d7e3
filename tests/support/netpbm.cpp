/*
 * Runs command lines through the host's shell and moves PPM images between files and memory. The
 * reader takes the whole file into a string, picks the header apart word by word and then copies
 * the pixels that follow.
 */
#include "tests/support/netpbm.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace netpbm {

// The shell's own lookup exits with 0 when it finds the tool; its output is discarded.
bool installed(const std::string& tool) { return run("command -v " + tool + " > /dev/null 2>&1"); }

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

void write_ppm(const std::string& path, const Ppm& image) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.rgb.data()),
            static_cast<std::streamsize>(image.rgb.size()));
}

Ppm read_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = 0;
  // The header's words, skipping blanks and # comments.
  auto word = [&] {
    // Starts over after a comment, since more blanks or another comment may come before the word.
    for (;;) {
      while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
      if (at < bytes.size() && bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
        continue;
      }
      break;
    }
    const std::size_t from = at;
    while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    return bytes.substr(from, at - from);
  };
  Ppm p;
  if (word() != "P6") return {};
  p.width = static_cast<unsigned>(std::stoul(word()));
  p.height = static_cast<unsigned>(std::stoul(word()));
  if (word() != "255") return {};
  ++at;  // the one blank after the header
  // Widened before multiplying, so the product is formed in size_t. A 2 by 2 image needs 12 bytes;
  // a file with fewer gives an empty image, and bytes after them are ignored.
  const std::size_t n = std::size_t{p.width} * p.height * 3;
  if (bytes.size() < at + n) return {};
  p.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
  return p;
}

}  // namespace netpbm
