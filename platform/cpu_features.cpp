#include "platform/cpu_features.h"

#include "platform/machine.h"

namespace platform {

CpuFeatures host_cpu_features() {
#ifdef PLATFORM_X86_FORMS
  static const CpuFeatures features = [] {
    // Needed before the first question when it may come from a static constructor, as
    // a room's choice of its host form does.
    __builtin_cpu_init();
    CpuFeatures f;
    f.ssse3 = __builtin_cpu_supports("ssse3");
    f.popcnt = __builtin_cpu_supports("popcnt");
    f.avx2 = __builtin_cpu_supports("avx2");
    // Asked of the CPU and of the system: the answer is no where the system does not
    // keep the 64-byte registers across task switches.
    f.avx512bw = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return f;
  }();
  return features;
#else
  return CpuFeatures{};
#endif
}

bool portable_forms_only() { return machine().profile().portable_forms; }

}  // namespace platform
