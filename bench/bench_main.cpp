#include "bench/bench_main.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "platform/machine.h"

namespace bench {

int run_benchmarks() {
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const bench::Program program = bench::program();
  const samples::TempDir folder;
  if (program.write_files != nullptr) program.write_files(folder);
  platform::Profile profile;  // the host's clock and console
  profile.working_directory = folder.path();
  // The machine holds the whole address space: too big for the host stack.
  const auto machine = std::make_unique<platform::Machine>(profile);
  return lib::run_program(*machine, program.data, {},
                          [&](std::uint16_t, lib::near_ptr) { return program.main(); });
}
