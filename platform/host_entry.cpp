#include "platform/host_entry.h"

namespace platform {

int host_main(int argc, char** argv, const ProgramImage& image, void (*entry)()) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  Machine m{Profile{}};
  return m.run(image, words, entry);
}

}  // namespace platform
