// The one main of the Google Benchmark programs (bench/*_bench.cpp). It reads the
// benchmark switches, writes the files a benchmark program reads into a temporary
// working folder, and runs the program's own main on a fresh emulated PC in that
// folder, so that every access goes through the same machine() as the programs' own.
// Each benchmark program defines program() and, inside its main, sets up what its
// benchmarks share, checks that the fast forms give the plain forms' results, and then
// calls run_benchmarks().
#pragma once

#include "lib/start/startup.h"
#include "samples/temp_dir.h"

namespace bench {

struct Program {
  lib::ProgramData data;  // the static data of the library units and program parts it uses
  // Runs inside the program; its result is the exit code. A check that fails says so
  // on standard error and gives 1, before any timing.
  int (*main)() = nullptr;
  // Before the machine starts: the files the benchmarks read, into the working folder.
  void (*write_files)(const samples::TempDir& folder) = nullptr;
};

// Defined by each benchmark program.
Program program();

// Runs the benchmarks the command line chose; 0 comes back.
int run_benchmarks();

}  // namespace bench
