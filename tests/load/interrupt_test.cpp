// Interrupted batches: the built programs over folders that hold the complete outputs
// of an earlier run, stopped at random moments by SIGINT, SIGTERM, SIGHUP and SIGKILL.
// Afterwards every output name holds exactly the bytes of a complete run (the earlier
// file or the new one, never a part of either), and nothing is left that the
// programs' own wildcards would list. The catchable signals leave nothing at all and
// end the process as that signal ends it; SIGKILL may leave a temporary file, under a
// name no DOS search shows, of an output that replaces an earlier file (a new output is
// written as a file of no name, which goes with the process). Three runs side by side over one
// folder leave complete outputs too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_names.h"
#include "samples/sample_gif.h"
#include "samples/sample_targa.h"
#include "tests/sweep/program_runs.h"
#include "tests/sweep/sweep_checks.h"

namespace {

namespace fs = std::filesystem;
using program_runs::read_file;
using program_runs::write_file;

std::string numbered(const char* format, unsigned n) {
  char name[32];
  std::snprintf(name, sizeof name, format, n);
  return name;
}

// A started program: its stdout goes nowhere, its stderr to a file outside the folder.
struct Child {
  pid_t pid = -1;
  std::string errors_file;
};

Child start(const std::string& program, const std::string& dir,
            const std::vector<std::string>& args, const std::string& errors_file) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open("/dev/null", O_WRONLY);
    const int err = ::open(errors_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(120);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The test's own handling of these must not reach the program.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
    ::execv(program.c_str(), argv.data());
    ::_exit(121);
  }
  return {pid, errors_file};
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The run's temporary files: ".<output>.<program>-<pid>[-n].tmp".
bool temporary_of(const std::string& name, const std::string& program) {
  return name.size() > 5 && name[0] == '.' && name.ends_with(".tmp") &&
         name.find("." + program + "-") != std::string::npos;
}

struct Batch {
  std::string program;                        // "zorvel" or "kelvat"
  std::vector<std::string> args;              // "/s" and the quoted wildcard
  std::vector<std::string> sources;           // their names in the folder
  std::map<std::string, std::string> output;  // name -> the bytes of a complete run
};

// Whether the host's file system has files of no name in `folder`: new outputs are
// written so there, and even SIGKILL leaves nothing of them.
bool has_unnamed_files(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The folder after a stopped run: each output complete or (when there was none before)
// absent; for SIGKILL, temporary files only, and none where every output was new and
// the host has unnamed files; for the others, nothing else. Removes the leftovers, and
// gives how many there were.
std::size_t check_folder(const Batch& b, const sweep::CaseDir& dir, bool earlier_there,
                         bool killed) {
  const bool may_leave = killed && (earlier_there || !has_unnamed_files(dir.path()));
  std::size_t leftovers = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (b.output.contains(name) ||
        std::find(b.sources.begin(), b.sources.end(), name) != b.sources.end())
      continue;
    ++leftovers;
    EXPECT_TRUE(may_leave) << "left behind: " << name;
    EXPECT_TRUE(temporary_of(name, b.program)) << "left behind: " << name;
    // No DOS search lists it: not an 8.3 name.
    EXPECT_FALSE(platform::host_names::short_name(name).has_value()) << name;
    fs::remove(e.path());
  }
  for (const auto& [name, bytes] : b.output) {
    if (!fs::exists(dir.file(name))) {
      EXPECT_FALSE(earlier_there) << name << " is gone";
      continue;
    }
    const std::string held = read_file(dir.file(name));
    EXPECT_EQ(held.size(), bytes.size()) << name;
    EXPECT_TRUE(held == bytes) << name << " is not a complete output";
  }
  return leftovers;
}

// Stops the batch many times with each signal, at random moments within the time an
// uninterrupted run takes, half of the times over the complete outputs of an earlier
// run and half over none.
void stop_at_random_moments(const Batch& b, sweep::CaseDir& dir, double run_seconds) {
  const std::string program = program_runs::program_path(b.program);
  const std::string errors = dir.path() + ".stderr";
  std::mt19937 gen(20270101);
  std::uniform_real_distribution<double> moment(0.0, run_seconds);
  constexpr int rounds = 12;
  int interrupted = 0, runs = 0;
  std::size_t leftovers = 0;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    for (int round = 0; round < rounds; ++round) {
      const bool earlier_there = round % 2 == 0;
      for (const auto& [name, bytes] : b.output) {
        if (earlier_there)
          write_file(dir.file(name), bytes);
        else
          fs::remove(dir.file(name));
      }
      SCOPED_TRACE(testing::Message() << b.program << " signal " << sig << " round " << round);
      const Child c = start(program, dir.path(), b.args, errors);
      std::this_thread::sleep_for(std::chrono::duration<double>(moment(gen)));
      ::kill(c.pid, sig);
      const int status = wait_for(c.pid);
      ++runs;
      if (WIFSIGNALED(status)) {
        ++interrupted;
        EXPECT_EQ(WTERMSIG(status), sig);
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      }
      const std::string said = read_file(errors);
      if (sig != SIGKILL && WIFSIGNALED(status) && !said.empty()) {
        // At most the one output being written, named once.
        EXPECT_EQ(said.find(b.program + ": interrupted: '"), 0u) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
      }
      leftovers += check_folder(b, dir, earlier_there, sig == SIGKILL);
      if (testing::Test::HasFailure()) return;
    }
  }
  fs::remove(errors);
  // Most runs must really have been stopped, or the test proved nothing.
  EXPECT_GE(interrupted, runs / 2);
  std::cout << b.program << ": " << runs << " runs, " << interrupted << " stopped by a signal, "
            << leftovers << " temporary files left by SIGKILL\n";
}

// The shortest of three uninterrupted runs (the first one reads cold files), less a
// tenth: a moment within it finds the batch still running.
double timed_run(const Batch& b, const sweep::CaseDir& dir) {
  double shortest = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const program_runs::Run r =
        program_runs::run_binary(program_runs::program_path(b.program), dir.path(), b.args, 120);
    EXPECT_EQ(r.exit_code, 0) << r.console;
    shortest = std::min(
        shortest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return 0.9 * shortest;
}

Batch zorvel_batch(const sweep::CaseDir& dir, unsigned count) {
  Batch b{"zorvel", {"/s", "g*.gif"}, {}, {}};
  for (unsigned i = 0; i < count; ++i) {
    sample_gif::Gif g;
    g.global_map = sample_gif::ramp_map(256);
    sample_gif::Image im;
    im.width = 320;
    im.height = 200;
    im.pixels = sample_gif::sample_pixels(320, 200, i % 8, 256);
    g.images.push_back(im);
    b.sources.push_back(numbered("g%03u.gif", i));
    write_file(dir.file(b.sources.back()), sample_gif::encode(g));
  }
  return b;
}

// The bytes of a complete run, read back after one.
void take_outputs(Batch& b, const sweep::CaseDir& dir, const char* extension) {
  for (const std::string& s : b.sources) {
    const std::string out = s.substr(0, s.find('.')) + extension;
    b.output[out] = read_file(dir.file(out));
    ASSERT_FALSE(b.output[out].empty()) << out;
  }
}

TEST(Interrupt, ZorvelBatchStoppedAtRandomMoments) {
  if (program_runs::program_path("zorvel").empty()) GTEST_SKIP() << "no zorvel beside the tests";
  sweep::CaseDir dir;
  Batch b = zorvel_batch(dir, 200);
  const double seconds = timed_run(b, dir);
  take_outputs(b, dir, ".tga");
  stop_at_random_moments(b, dir, seconds);
}

TEST(Interrupt, KelvatBatchStoppedAtRandomMoments) {
  if (program_runs::program_path("kelvat").empty()) GTEST_SKIP() << "no kelvat beside the tests";
  sweep::CaseDir dir;
  Batch b{"kelvat", {"/s", "p*.tga"}, {}, {}};
  for (unsigned i = 0; i < 60; ++i) {
    b.sources.push_back(numbered("p%02u.tga", i));
    write_file(dir.file(b.sources.back()),
               sample_targa::targa_drawn(320, 200, [i](unsigned x, unsigned y) {
                 return sample_targa::rgb((x / 10 + i) % 32, (y / 7) % 32, (x + y + i) % 32);
               }));
  }
  const double seconds = timed_run(b, dir);
  take_outputs(b, dir, ".pic");
  stop_at_random_moments(b, dir, seconds);
}

// Three runs over one folder at once, each writing every output: whichever rename comes
// last wins, and each is complete.
TEST(Interrupt, ThreeZorvelRunsSideBySide) {
  const std::string zorvel = program_runs::program_path("zorvel");
  if (zorvel.empty()) GTEST_SKIP() << "no zorvel beside the tests";
  sweep::CaseDir dir;
  Batch b = zorvel_batch(dir, 60);
  timed_run(b, dir);
  take_outputs(b, dir, ".tga");
  for (const auto& [name, bytes] : b.output) fs::remove(dir.file(name));
  std::vector<Child> runs;
  for (int i = 0; i < 3; ++i)
    runs.push_back(start(zorvel, dir.path(), b.args, dir.path() + ".err" + std::to_string(i)));
  for (const Child& c : runs) {
    const int status = wait_for(c.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(c.errors_file), "");
    fs::remove(c.errors_file);
  }
  EXPECT_EQ(check_folder(b, dir, true, false), 0u);
}

}  // namespace
