// What the host's CPU offers the hot loops, and whether the run in progress may use it.
// The emulated PC has no say in how fast the host does its work: a room above may give
// a loop a form written for a vector instruction set beside its portable form, and asks
// here which instructions it may use. Nothing here knows which loops there are
// (platform/hot_loop.h is how a room chooses among its forms).
#pragma once

// Whether this compiler can build the x86-64 forms at all (GCC and Clang give each
// function its own instruction set). Elsewhere no such form is built, and every loop
// runs its portable form.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PLATFORM_X86_FORMS 1
#endif

namespace platform {

// Instruction sets beyond the x86-64 base (which has SSE2) that a form may use.
struct CpuFeatures {
  bool ssse3 = false;     // byte shuffles (PSHUFB)
  bool popcnt = false;    // bit counts in one instruction
  bool avx2 = false;      // 32-byte integer vectors
  bool avx512bw = false;  // 64-byte vectors of bytes and words (and the base of AVX-512)

  // Whether every instruction set `needed` names is here.
  constexpr bool offers(const CpuFeatures& needed) const {
    return (ssse3 || !needed.ssse3) && (popcnt || !needed.popcnt) && (avx2 || !needed.avx2) &&
           (avx512bw || !needed.avx512bw);
  }
  bool operator==(const CpuFeatures&) const = default;
};

// What this host's CPU offers; none of them where PLATFORM_X86_FORMS is not defined.
// The CPU is asked once; every caller of the process gets the same answer.
CpuFeatures host_cpu_features();

// Whether the run in progress runs the portable forms only, whatever the CPU offers: its
// machine's profile asks for that (Profile::portable_forms), as the tests' second pass
// does so that every form is tested on a host that has the faster ones. Only valid
// inside Machine::run.
bool portable_forms_only();

}  // namespace platform
