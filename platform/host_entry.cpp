#include "platform/host_entry.h"

namespace platform {

int host_main(int argc, char** argv, const ProgramImage& image, void (*entry)()) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  // The machine holds the whole address space: too big for the host stack.
  const auto m = std::make_unique<Machine>(Profile{});
  return m->run(image, words, entry);
}

}  // namespace platform
