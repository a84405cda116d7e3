// Which form of each hot loop a run uses. Every hot loop that has a form written for a
// vector instruction set also has a portable form in plain C++, and both give the same
// bytes (the tests hold each pair together). The record is set once, when the machine
// is built: a fast form runs where the host's CPU has its instructions, unless the
// machine's profile asks for the portable forms only, as the tests' second pass does
// so that every form is tested on every host. Each hot loop's one dispatcher reads it.
#pragma once

#include <string>

// Whether this compiler can build the x86-64 forms at all (GCC and Clang give each
// function its own instruction set). Elsewhere no fast form is built and the record
// names none.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PLATFORM_X86_FORMS 1
#endif

namespace platform {

struct Forms {
  // readers/pcx_lines.cpp: PCX scan lines decoded 16 bytes at a time (SSSE3, POPCNT).
  bool pcx_line_blocks = false;
  // zorvel/four_planes.cpp: rows of four one-bit planes, 32 pixels at a time (AVX2).
  bool four_planes_avx2 = false;
  // kelvat/convert.cpp: the convert table's search, 32 colours at a time (AVX2).
  bool convert_search_avx2 = false;

  bool operator==(const Forms&) const = default;
};

// Every fast form whose instructions this host's CPU has.
Forms host_forms();

// The forms a machine runs: the host's, or none but the portable ones.
inline Forms choose_forms(bool portable_only) { return portable_only ? Forms{} : host_forms(); }

// The hot loops a program runs, for naming them (flags, or-ed).
enum FormUse : unsigned {
  uses_pcx_lines = 1,
  uses_four_planes = 2,
  uses_convert_search = 4,
};

// One line per hot loop in `uses`, each ending in '\n', naming the form that runs:
// "PCX line decoding: SSSE3 and POPCNT, 16 bytes at a time" or "PCX line decoding:
// portable".
std::string describe_forms(const Forms& forms, unsigned uses);

}  // namespace platform
