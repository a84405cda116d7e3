// What every run of a program on a damaged input must show: exit code 0 or 1, within
// the time bound, a message when it failed, and exactly the expected files in its
// directory afterwards: the source and, only when it succeeded, the one output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "samples/temp_dir.h"
#include "tests/sweep/program_runs.h"

namespace sweep {

// Per-run time bounds: an in-process run on a small fixture takes milliseconds; the
// bound only catches loops that do not end.
inline constexpr double in_process_seconds = 2.0;
inline constexpr double binary_seconds = 10.0;

// A directory emptied for each case (clear()).
using CaseDir = samples::TempDir;

// The checks common to every run; output_problem is checked on the output when the
// run succeeded ("" means fine). Returns "" or what went wrong, for one line per case.
std::string run_problem(const program_runs::Run& run, double bound_seconds, const CaseDir& dir,
                        const std::string& source, const std::string& output,
                        const std::vector<std::string>& failure_phrases);

// Stats over a sweep, printed once at its end.
struct SweepStats {
  std::size_t runs = 0, succeeded = 0, failed = 0;
  double slowest = 0, total = 0;
  void add(const program_runs::Run& run);
  std::string summary() const;
};

}  // namespace sweep
