// What a program's main.cpp calls: builds the default PC (640 KB, plain colour
// display, host clock, host console, host working directory), passes the host's
// argv words as the DOS command tail and returns the program's exit code.
//
// This is the one place that sees the host's argv, so the habits of a Linux shell
// are met here, outside the program: `--help` and `--version` alone get a short
// Linux-style answer on standard output and exit code 0, and a line the shell has
// already expanded past what DOS passes (30 words, 127 characters) gets a hint on
// standard error. `--keep-going` among the switches is the host's too: it never reaches
// the program's command line, which on the PC had no such word. The program's own
// console bytes and exit codes stay as on the PC.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/hot_loop.h"
#include "platform/machine.h"

namespace platform {

// The program as the host shell knows it.
struct HostInfo {
  const char* name;      // the command: "kelvat"
  const char* version;   // "1.0", as the program's banner gives it
  const char* synopsis;  // what follows the name in a command line
  const char* summary;   // one sentence: what the program does
  const char* pattern;   // a wildcard for the hint's example: "*.tga"
  const char* example;   // a source name for the help's paths: "scan.tga"
  // The hot loops the program runs that have more than one form, as their rooms name
  // them, for --version.
  std::span<const NamedHotLoop* const> hot_loops = {};
};

int host_main(int argc, char** argv, const HostInfo& info, const ProgramImage& image,
              void (*entry)());

// The form without HostInfo, for a program with no help text of its own (the start-up
// benchmark's empty program): the name comes from argv[0] and the help is a generic one.
int host_main(int argc, char** argv, const ProgramImage& image, void (*entry)());

// The host's own words of a command line, recognised among the switches (before the
// first source name or "--") wherever they stand there.
struct HostWords {
  bool keep_going = false;
};
// The words without the host's own, which go to found.
std::vector<std::string> take_host_words(const std::vector<std::string>& words, HostWords& found);

// The parts of host_main that decide, for tests.
std::string host_help(const HostInfo& info);
// The version line, then one line per hot loop of the program naming the form that
// runs where the CPU offers `offered` (host_main passes what this host's offers).
std::string host_version(const HostInfo& info, const CpuFeatures& offered);
// The hint for a line of these words that DOS cannot pass whole (more than 127
// characters) or the program will refuse (more than 30 words); empty when the line
// is fine. Each line of it ends in '\n'.
std::string shell_hint(const HostInfo& info, const std::vector<std::string>& words);

}  // namespace platform
