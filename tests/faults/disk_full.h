// The disk-full sweep both programs' fault tests run: the disk fills after every
// possible number of bytes, from none up to the space every output needs and a few
// bytes beyond. Either every output is written whole (exit code 0), or the run stops
// at the output that did not fit, says so, removes it, and the outputs written before
// it stay byte for byte. The bytes a writer sends may be a little more than the file
// keeps (KELVAT goes back to patch its header), so the sweep does not count them: the
// outcome only has to move from "the first output fails" through "the next one fails"
// to "done" as the space grows. The sweep runs twice: into a folder without the
// outputs, and into one that holds each output from an earlier run, which every output
// that is not written whole must leave byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/sweep/program_runs.h"

namespace faults {

struct DiskFullSweep {
  std::string what;  // for the summary line: "KELVAT /v:l"
  // Writes the sources into a folder emptied before each run.
  std::function<void(const std::string& dir)> write_sources;
  std::vector<std::string> sources;  // their names
  // The program in dir on a disk that takes `space` more bytes.
  std::function<program_runs::Run(const std::string& dir, std::int64_t space)> run;
  // The outputs in the order the program writes them, each with its bytes from a run
  // that nothing disturbed.
  std::vector<std::pair<std::string, std::string>> outputs;
};

// Runs the sweep with gtest's checks, stopping at the first space that fails one,
// and prints a line of figures at its end.
void sweep_disk_full(const DiskFullSweep& sweep);

// The program run as `run` runs it, but on a host that refuses to let any file grow
// past `bytes` (a file size limit: every write beyond it fails as on a full disk),
// where the emulated disk of the sweep fails a DOS write itself. The host is handed
// an output's bytes later than the DOS writes come (at its close at the latest), so
// this is the full disk that the programs meet only there.
program_runs::Run with_host_file_limit(std::int64_t bytes,
                                       const std::function<program_runs::Run()>& run);

}  // namespace faults
