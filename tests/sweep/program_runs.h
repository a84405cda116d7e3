// Running the two programs the way the hardening tests need: in-process on a fresh PC
// (fast, for thousands of damaged inputs) or as the built binaries in a directory,
// with a time limit, optionally as an unprivileged user; and the checks every run must
// pass afterwards: which files the directory holds, and outputs whose size and header
// agree.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "lib/start/startup.h"
#include "platform/machine.h"

namespace program_runs {

using Bytes = std::vector<std::uint8_t>;

struct Run {
  int exit_code = -1;  // -1: killed by a signal or the time limit
  bool timed_out = false;
  std::string console;  // standard output (the program's console)
  std::string errors;   // standard error (the host's notes beside DOS's error numbers)
  double seconds = 0;
};

// One in-process run of main (with its program data) in the host directory dir.
// tweak may change the profile before the machine is built.
Run run_in_process(const lib::ProgramData& data, const lib::MainFunction& main,
                   const std::string& dir, const std::vector<std::string>& words,
                   const std::function<void(platform::Profile&)>& tweak = {});

// A program built beside the test executable (build/<name>), empty when it is missing.
std::string program_path(const std::string& name);

// The binary started in dir with the arguments as its argv (no shell), killed after
// timeout_seconds. unprivileged: as user and group 65534 (for permission faults,
// which root would not see).
Run run_binary(const std::string& program, const std::string& dir,
               const std::vector<std::string>& args, double timeout_seconds = 20,
               bool unprivileged = false);

// True when this process could run a binary unprivileged (it is root, so it can
// drop to 65534), or is unprivileged itself.
bool is_root();

// The names of the entries of a directory.
std::set<std::string> files_in(const std::string& dir);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
void write_file(const std::string& path, const std::string& bytes);

// "" when bytes are a Targa file as ZORVEL writes it whose size matches its header
// (18 + 2 x width x height); otherwise what is wrong.
std::string targa_problem(const std::string& bytes);

// "" when bytes read back through the Vendal reader as a picture of width x height
// with bits and planes (extra_planes + 1) as given; otherwise what is wrong.
std::string vendal_problem(const std::string& bytes, std::uint16_t width, std::uint16_t height,
                           std::uint8_t bits, std::uint8_t extra_planes);

}  // namespace program_runs
