#include "tests/faults/disk_full.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <iostream>
#include <set>

#include "tests/sweep/sweep_checks.h"

namespace faults {

namespace {

std::string earlier_bytes(const std::string& name) { return "an earlier " + name; }

// One sweep; with earlier set, every output is there from an earlier run before the
// program starts, and an output that is not written whole must leave it as it was.
void sweep_once(const DiskFullSweep& sweep, bool earlier) {
  const std::size_t all = sweep.outputs.size();
  sweep::CaseDir dir;
  sweep::SweepStats stats;
  // How many outputs the run wrote whole: all of them once it succeeds.
  std::size_t stage = 0;
  // Up to the space every output needs, and a few bytes more to see it stays done.
  for (std::size_t space = 0, beyond = 0; beyond < 32; ++space, beyond += stage == all) {
    dir.clear();
    sweep.write_sources(dir.path());
    if (earlier)
      for (const auto& [name, bytes] : sweep.outputs)
        program_runs::write_file(dir.file(name), earlier_bytes(name));
    const program_runs::Run run = sweep.run(dir.path(), static_cast<std::int64_t>(space));
    stats.add(run);
    const auto written = [&](std::size_t k) {
      const auto& [name, bytes] = sweep.outputs[k];
      return earlier ? program_runs::read_file(dir.file(name)) == bytes
                     : std::filesystem::exists(dir.file(name));
    };
    std::size_t now = all;
    if (run.exit_code != 0) {
      now = 0;
      while (now + 1 < all && written(now)) ++now;
    }
    ASSERT_GE(now, stage) << "space " << space << ": " << run.console;
    stage = now;
    std::set<std::string> expected(sweep.sources.begin(), sweep.sources.end());
    for (std::size_t k = 0; k < (earlier ? all : stage); ++k)
      expected.insert(sweep.outputs[k].first);
    EXPECT_EQ(program_runs::files_in(dir.path()), expected) << space;
    if (stage < all) {
      EXPECT_EQ(run.exit_code, 1) << space;
      EXPECT_NE(run.console.find("Cannot write output file " + sweep.outputs[stage].first +
                                 " (the partial file is removed).\r\n"),
                std::string::npos)
          << space << ": " << run.console;
    }
    std::size_t needed = 0;
    for (std::size_t k = 0; k < all; ++k) {
      const auto& [name, bytes] = sweep.outputs[k];
      const std::string held = program_runs::read_file(dir.file(name));
      if (k < stage) {
        EXPECT_EQ(held, bytes) << space << ": " << name;
        needed += bytes.size();
        EXPECT_GE(space, needed) << name;
      } else if (earlier) {
        EXPECT_EQ(held, earlier_bytes(name)) << space << ": " << name << " is not as it was";
      }
    }
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(stage, all);
  std::cout << sweep.what << " disk full" << (earlier ? ", earlier outputs there" : "") << ": "
            << stats.summary() << "\n";
}

}  // namespace

void sweep_disk_full(const DiskFullSweep& sweep) {
  sweep_once(sweep, false);
  if (!testing::Test::HasFailure()) sweep_once(sweep, true);
}

namespace {

// What `run` gives on a host that lets no file grow past `bytes`.
program_runs::Run with_host_file_limit(std::int64_t bytes,
                                       const std::function<program_runs::Run()>& run) {
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  // Past the limit a write fails with EFBIG rather than ending the process.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old);
  const rlimit limited{static_cast<rlim_t>(bytes), before.rlim_max};
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  program_runs::Run result = run();
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::sigaction(SIGXFSZ, &old, nullptr);
  return result;
}

}  // namespace

void expect_full_disk_at_the_close_as_at_a_write(const FullDiskAtTheClose& c) {
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier output" : "new output");
    program_runs::Run runs[2];
    std::set<std::string> files[2];
    for (const bool host : {false, true}) {
      sweep::CaseDir dir;
      c.write_sources(dir.path());
      if (earlier) program_runs::write_file(dir.file(c.output), std::string("earlier"));
      const auto run = [&] {
        return c.run(dir.path(), [&](platform::Profile& p) {
          if (!host) p.disk_space = c.space;
        });
      };
      runs[host] = host ? with_host_file_limit(c.space, run) : run();
      files[host] = program_runs::files_in(dir.path());
      if (earlier) {
        EXPECT_EQ(program_runs::read_file(dir.file(c.output)), "earlier");
      }
    }
    EXPECT_EQ(runs[1].exit_code, 1);
    EXPECT_EQ(runs[1].exit_code, runs[0].exit_code);
    EXPECT_EQ(runs[1].console, runs[0].console);
    EXPECT_EQ(runs[1].errors, runs[0].errors);
    EXPECT_EQ(files[1], files[0]);
  }
}

}  // namespace faults
