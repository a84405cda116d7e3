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

// A full disk that the host meets only when it is handed an output's bytes (the host
// gets them later than the DOS writes come: at a seek back or the close at the
// latest) must read as the one the emulated disk meets at a DOS write. The program
// runs both ways in a fresh folder, once with the output new and once over an earlier
// file of its name: on the emulated disk that takes `space` bytes, and on a host that
// lets no file grow past `space` bytes (a file size limit, past which every write
// fails as on a full disk). Both must end with exit code 1 and the same lines, notes
// and files, the earlier file kept.
struct FullDiskAtTheClose {
  std::function<void(const std::string& dir)> write_sources;
  std::string output;  // the first output the program writes, larger than space
  std::int64_t space;
  std::function<program_runs::Run(const std::string& dir,
                                  const std::function<void(platform::Profile&)>& tweak)>
      run;
};
void expect_full_disk_at_the_close_as_at_a_write(const FullDiskAtTheClose& c);

}  // namespace faults
