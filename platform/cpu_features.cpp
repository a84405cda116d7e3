#include "platform/cpu_features.h"

#include "platform/machine.h"

// glibc 2.33 and later keep what they found of the CPU for the program to read. The
// header is C's: its _Bool is a keyword of C, which GCC also takes in C++ and Clang
// does not.
#if defined(PLATFORM_X86_FORMS) && __has_include(<sys/platform/x86.h>)
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define HOST_CPU_FROM_LIBC 1
#endif

namespace platform {

CpuFeatures host_cpu_features() {
#if defined(PLATFORM_X86_FORMS) && defined(HOST_CPU_FROM_LIBC)
  // The C library asked the CPU (and the system, whether it keeps the vector
  // registers across task switches) while it loaded the program, and answers from
  // what it keeps. Asking again costs a CPUID instruction a question, which a
  // virtual machine's host answers for it: about 50 microseconds a run on the machine
  // the figures come from.
  static const CpuFeatures features = [] {
    CpuFeatures f;
    f.ssse3 = CPU_FEATURE_ACTIVE(SSSE3);
    f.popcnt = CPU_FEATURE_ACTIVE(POPCNT);
    f.avx2 = CPU_FEATURE_ACTIVE(AVX2);
    f.avx512bw = CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW);
    return f;
  }();
  return features;
#elif defined(PLATFORM_X86_FORMS)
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
