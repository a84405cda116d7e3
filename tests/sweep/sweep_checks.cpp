/*
 * Turns the outcome of one run into a single line of complaints and keeps totals over a whole
 * sweep. run_problem collects every broken rule instead of stopping at the first, and SweepStats
 * takes in runs whether or not they passed.
 */
#include "tests/sweep/sweep_checks.h"

#include <algorithm>
#include <sstream>

namespace sweep {

std::string run_problem(const program_runs::Run& run, double bound_seconds, const CaseDir& dir,
                        const std::string& source, const std::string& output,
                        const std::vector<std::string>& failure_phrases) {
  std::ostringstream p;
  if (run.timed_out) p << "timed out; ";
  if (run.exit_code != 0 && run.exit_code != 1) p << "exit code " << run.exit_code << "; ";
  if (run.seconds > bound_seconds) p << "took " << run.seconds << " s; ";
  const std::set<std::string> files = program_runs::files_in(dir.path());
  std::set<std::string> expected{source};
  // The output is required after exit code 0 and forbidden otherwise, so a partial file left by a
  // failed run is reported, as is a vanished source.
  if (run.exit_code == 0) expected.insert(output);
  if (files != expected) {
    p << "files left:";
    for (const auto& f : files) p << ' ' << f;
    p << "; ";
  }
  if (run.exit_code == 1) {
    bool said = false;
    // One known phrase on the console is enough; standard error does not count.
    for (const auto& phrase : failure_phrases)
      said = said || run.console.find(phrase) != std::string::npos;
    if (!said) p << "failed without a message; ";
  }
  const std::string s = p.str();
  if (s.empty()) return s;
  return s + "console: " + run.console +
         (run.errors.empty() ? "" : "; standard error: " + run.errors);
}

void SweepStats::add(const program_runs::Run& run) {
  // Runs ending with another exit code count only here, so runs can exceed succeeded plus failed.
  ++runs;
  if (run.exit_code == 0) ++succeeded;
  if (run.exit_code == 1) ++failed;
  slowest = std::max(slowest, run.seconds);
  total += run.seconds;
}

std::string SweepStats::summary() const {
  std::ostringstream s;
  s << runs << " runs (" << succeeded << " converted, " << failed << " refused), slowest "
    << slowest * 1000 << " ms, all " << total << " s";
  return s.str();
}

}  // namespace sweep
