/*
 * Builds the text naming each loop's form, and aborts when a HotLoop constructor finds a table
 * whose last form needs an instruction set.
 */
#include "platform/hot_loop.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

std::string describe_hot_loops(std::span<const NamedHotLoop* const> loops,
                               const CpuFeatures& offered) {
  std::string text;
  // Only looks names up, running no loop; an empty span gives empty text.
  for (const NamedHotLoop* loop : loops)
    text += std::string(loop->what()) + ": " + loop->form_name(offered) + "\n";
  return text;
}

void hot_loop_without_portable_form(const char* what) {
  std::fprintf(stderr, "%s: the last form of a hot loop must be its portable one\n", what);
  std::abort();
}

}  // namespace platform
