/*
 * Asks the CPU for its vector instructions, sets one flag per hot loop from the answers, and words
 * those flags through a table tying each loop's use bit to its flag.
 */
#include "platform/forms.h"

namespace platform {

Forms host_forms() {
#ifdef PLATFORM_X86_FORMS
  // The CPU is asked once; every machine of the process gets the same answer.
  static const Forms forms = [] {
    __builtin_cpu_init();
    const bool ssse3 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
    const bool avx2 = __builtin_cpu_supports("avx2");
    // The values are positional, so they must keep the order in which Forms declares its fields.
    return Forms{ssse3, avx2, avx2};
  }();
  return forms;
#else
  return Forms{};
#endif
}

std::string describe_forms(const Forms& forms, unsigned uses) {
  struct Loop {
    unsigned use;
    bool Forms::*fast;
    const char* name;
    const char* fast_form;
  };
  static constexpr Loop loops[] = {
      {uses_pcx_lines, &Forms::pcx_line_blocks, "PCX line decoding",
       "SSSE3 and POPCNT, 16 bytes at a time"},
      {uses_four_planes, &Forms::four_planes_avx2, "16-colour rows", "AVX2, 32 pixels at a time"},
      {uses_convert_search, &Forms::convert_search_avx2, "convert table search",
       "AVX2, 32 colours at a time"},
  };
  std::string text;
  // With uses 5 (1 + 4) the first and third rows print; with 0 the text stays empty.
  for (const Loop& loop : loops)
    if (uses & loop.use)
      text +=
          std::string(loop.name) + ": " + (forms.*loop.fast ? loop.fast_form : "portable") + "\n";
  return text;
}

}  // namespace platform
