// A hot loop runs the first form of its table whose instruction sets the host's CPU
// offers, or its portable form when the run's machine asks for the portable forms
// only; --version names the form of each loop for what a CPU offers.
#include "platform/hot_loop.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_pc.h"

namespace {

using platform::CpuFeatures;

// Each form gives its own mark, so a test sees which one ran.
int widest(int x) { return 100 + x; }
int shuffles(int x) { return 200 + x; }
int plain(int x) { return 300 + x; }

constexpr platform::Form<int(int)> forms[] = {
    {"AVX2 and POPCNT", {.popcnt = true, .avx2 = true}, widest},
    {"SSSE3", {.ssse3 = true}, shuffles},
    {"portable", {}, plain},
};
const platform::HotLoop<int(int)> loop{"marking", forms};

TEST(HotLoop, TheFirstFormTheCpuOffersEverythingFor) {
  struct Case {
    CpuFeatures offered;
    const char* form;
  } cases[] = {
      {{}, "portable"},
      {{.avx2 = true}, "portable"},  // POPCNT missing
      {{.popcnt = true, .avx2 = true}, "AVX2 and POPCNT"},
      {{.ssse3 = true, .avx2 = true}, "SSSE3"},
      {{.ssse3 = true, .popcnt = true, .avx2 = true}, "AVX2 and POPCNT"},
  };
  for (const Case& c : cases) EXPECT_STREQ(loop.for_cpu(c.offered).name, c.form) << c.form;
  EXPECT_STREQ(loop.portable().name, "portable");
}

// The profile's switch decides per machine, so one process runs both passes.
TEST(HotLoop, RunsTheHostsFormUnlessTheMachineAsksForThePortableOnes) {
  const int host_mark = loop.for_cpu(platform::host_cpu_features()).run(1);
  for (const bool portable_only : {false, true}) {
    test_pc::TestPc pc;
    pc.profile.portable_forms = portable_only;
    int got = 0;
    pc.run([&] {
      EXPECT_EQ(platform::portable_forms_only(), portable_only);
      got = loop(1);
    });
    EXPECT_EQ(got, portable_only ? 301 : host_mark) << portable_only;
  }
}

TEST(HotLoop, VersionLinesNameEachLoopsForm) {
  constexpr platform::Form<int(int)> other_forms[] = {{"portable", {}, plain}};
  const platform::HotLoop<int(int)> other{"other", other_forms};
  const platform::NamedHotLoop* const loops[] = {&loop, &other};
  EXPECT_EQ(platform::describe_hot_loops(loops, CpuFeatures{.ssse3 = true}),
            "marking: SSSE3\nother: portable\n");
  EXPECT_EQ(platform::describe_hot_loops({}, CpuFeatures{}), "");
}

// Without a portable form some host would have none to run: caught when the loop is built.
#ifdef PLATFORM_X86_FORMS
// What the host's CPU offers, as the program reads it, is what the CPU itself says
// (asked here through the compiler's own CPUID questions).
TEST(HotLoop, TheHostsFeaturesAreTheCpusOwn) {
  __builtin_cpu_init();
  const CpuFeatures asked{
      .ssse3 = __builtin_cpu_supports("ssse3") != 0,
      .popcnt = __builtin_cpu_supports("popcnt") != 0,
      .avx2 = __builtin_cpu_supports("avx2") != 0,
      .avx512bw = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"),
  };
  EXPECT_EQ(platform::host_cpu_features(), asked);
}
#endif

TEST(HotLoopDeathTest, ATableMustEndInThePortableForm) {
  constexpr platform::Form<int(int)> fast_only[] = {{"SSSE3", {.ssse3 = true}, shuffles}};
  EXPECT_DEATH(platform::HotLoop<int(int)>("fast only", fast_only),
               "fast only: the last form of a hot loop must be its portable one");
}

}  // namespace
