// How a room runs a hot loop that has more than one form: a table of the forms, fastest
// first and the portable one last, and a HotLoop over it that the room's one entry point
// calls. The table belongs to the room, which alone knows the loop; this header knows
// none of them.
//
// Every form of a loop gives the same bytes as every other (the tests hold each against
// the portable one and the plain reference kept with the tests). A form written for an
// instruction set names it in `needs`; the portable form is plain C++ that needs nothing
// beyond the base of the target and so builds and runs on any host of the build, which is
// not to say it goes a byte at a time. The host's form is chosen once, when the program
// starts, as the first of the table whose instruction sets the host's CPU offers; a run
// whose machine asks for the portable forms only (platform::portable_forms_only) runs the
// portable one instead.
//
//   using SumForm = std::uint32_t(const std::uint8_t* bytes, std::size_t count);
//   std::uint32_t sum_avx2(const std::uint8_t* bytes, std::size_t count);      // 32 at a time
//   std::uint32_t sum_portable(const std::uint8_t* bytes, std::size_t count);  // plain C++
//   constexpr platform::Form<SumForm> sum_forms[] = {
//       {"AVX2, 32 bytes at a time", {.avx2 = true}, sum_avx2},
//       {"portable", {}, sum_portable},
//   };
//   const platform::HotLoop<SumForm> byte_sums{"byte sums", sum_forms};
//   std::uint32_t sum(const std::uint8_t* bytes, std::size_t count) {
//     return byte_sums(bytes, count);
//   }
//
// A program's main.cpp lists its loops in HostInfo::hot_loops for --version.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <utility>

#include "platform/cpu_features.h"

namespace platform {

// One form of a hot loop.
template <class Signature>
struct Form {
  // What --version calls it: the instruction sets and the width it goes at ("AVX2, 32
  // pixels at a time"), or "portable".
  const char* name;
  CpuFeatures needs;  // the instruction sets it uses; none for the portable form
  Signature* run;
};

// A hot loop as --version names it, whatever the type of its forms.
class NamedHotLoop {
 public:
  // What the loop does: "byte sums".
  const char* what() const { return what_; }
  // The name of the form that runs where the CPU offers `offered`.
  virtual const char* form_name(const CpuFeatures& offered) const = 0;

 protected:
  explicit NamedHotLoop(const char* what) : what_(what) {}
  NamedHotLoop(const NamedHotLoop&) = delete;
  NamedHotLoop& operator=(const NamedHotLoop&) = delete;
  ~NamedHotLoop() = default;

 private:
  const char* what_;
};

// One line per loop, in their order, each ending in '\n', naming the form that runs where
// the CPU offers `offered`: "byte sums: AVX2, 32 bytes at a time".
std::string describe_hot_loops(std::span<const NamedHotLoop* const> loops,
                               const CpuFeatures& offered);

// A table of forms whose last form needs an instruction set: some host would have no form
// to run. Ends the process with a message naming the loop.
[[noreturn]] void hot_loop_without_portable_form(const char* what);

template <class Signature>
class HotLoop;

template <class Result, class... Args>
class HotLoop<Result(Args...)> final : public NamedHotLoop {
 public:
  using Signature = Result(Args...);

  // `forms`: fastest first, the portable form last. The table must outlive the loop (a
  // constexpr table beside it).
  template <std::size_t N>
  HotLoop(const char* what, const Form<Signature> (&forms)[N])
      : NamedHotLoop(what), forms_(forms), host_(for_cpu(host_cpu_features()).run) {
    if (forms_.back().needs != CpuFeatures{}) hot_loop_without_portable_form(what);
  }

  std::span<const Form<Signature>> forms() const { return forms_; }
  const Form<Signature>& portable() const { return forms_.back(); }
  // The first form whose instruction sets `offered` has.
  const Form<Signature>& for_cpu(const CpuFeatures& offered) const {
    for (const Form<Signature>& form : forms_)
      if (offered.offers(form.needs)) return form;
    return forms_.back();
  }
  const char* form_name(const CpuFeatures& offered) const override { return for_cpu(offered).name; }

  // Runs the loop in the form of the run in progress.
  Result operator()(Args... args) const {
    Signature* const run = portable_forms_only() ? forms_.back().run : host_;
    return run(std::forward<Args>(args)...);
  }

 private:
  std::span<const Form<Signature>> forms_;
  Signature* host_;  // the form of the host's CPU
};

}  // namespace platform
