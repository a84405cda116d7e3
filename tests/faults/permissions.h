// Permission faults need a user the host refuses: root reads and writes anything, so
// as root the built program runs as user 65534 instead; when that cannot be done the
// test says so and is skipped.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/sweep/program_runs.h"
#include "tests/sweep/sweep_checks.h"

namespace faults {

class UnprivilegedProgram : public ::testing::Test {
 protected:
  // Copies the built program into a folder open to everyone, wherever the build
  // folder lies, and checks that the unprivileged user can run it there.
  void start(const std::string& program) {
    const std::string built = program_runs::program_path(program);
    if (built.empty()) GTEST_SKIP() << "no " << program << " beside the tests";
    std::filesystem::permissions(bin_.path(), std::filesystem::perms::all);
    binary_ = bin_.file(program);
    std::filesystem::copy_file(built, binary_);
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
    const program_runs::Run probe = program_runs::run_binary(binary_, dir_.path(), {}, 10, true);
    // With no words the program prints its usage text and ends with 1; anything else
    // means the user cannot reach or run it (a build folder closed to others, say).
    if (probe.exit_code != 1 || probe.console.empty())
      GTEST_SKIP() << "cannot run the binary as an unprivileged user here";
  }
  program_runs::Run run(const std::vector<std::string>& args) {
    return program_runs::run_binary(binary_, dir_.path(), args, 20, true);
  }
  // True when the unprivileged user is refused reading path (checked the same way the
  // binary will be run), so a machine that ignores permissions skips instead of passing.
  bool refused_reading(const std::string& name) {
    return program_runs::run_binary("/bin/cat", dir_.path(), {name}, 10, true).exit_code != 0;
  }
  std::string binary_;
  sweep::CaseDir bin_, dir_;
};

}  // namespace faults
