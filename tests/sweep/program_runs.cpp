/*
 * Runs a program under test and gathers its exit code, output text and elapsed time in a Run,
 * either inside this process on a machine built for that call or as a forked child whose output is
 * drained through two pipes. A Run starts with exit code -1, so one that could not be launched
 * never looks like a success. The remaining functions handle what a run works on and leaves
 * behind: listing a directory, moving whole files in and out, and judging pictures. Both picture
 * checks return an empty string for a good picture and a description otherwise.
 */
#include "tests/sweep/program_runs.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats/targa_layout.h"
#include "readers/vendal_reader.h"
#include "tests/readers/load_helpers.h"

namespace program_runs {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Little-endian, so bytes 0x40 0x01 give 320. The casts keep a byte of 0x80 or more from turning
// negative as a signed char; the caller makes sure that at + 1 is inside b.
unsigned word_at(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8);
}

}  // namespace

Run run_in_process(const lib::ProgramData& data, const lib::MainFunction& main,
                   const std::string& dir, const std::vector<std::string>& words,
                   const std::function<void(platform::Profile&)>& tweak) {
  Run run;
  platform::Profile profile;
  // A clock fixed at 0 keeps the host's time out of the result, so repeated runs can be compared
  // byte for byte.
  profile.clock = [] { return std::uint64_t{0}; };
  profile.console = [&run](const std::uint8_t* b, std::size_t n) {
    run.console.append(reinterpret_cast<const char*>(b), n);
  };
  profile.working_directory = dir;
  // Thousands of machines a test: none keeps a watched listing that costs milliseconds
  // to close. Every answer is the same as with one (see platform/directory_listings.h).
  profile.keep_directory_listings = false;
  // Applied after the defaults above, so tweak can override any of them, and before the machine is
  // built from the profile.
  if (tweak) tweak(profile);
  const auto start = std::chrono::steady_clock::now();
  platform::Machine machine(profile);
  run.exit_code = lib::run_program(machine, data, words, main);
  run.seconds = seconds_since(start);
  return run;
}

std::string program_path(const std::string& name) {
  // The link names the running test executable, so the lookup does not depend on the current
  // directory.
  const auto path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
  return std::filesystem::exists(path) ? path.string() : std::string();
}

bool is_root() { return ::geteuid() == 0; }

Run run_binary(const std::string& program, const std::string& dir,
               const std::vector<std::string>& args, double timeout_seconds, bool unprivileged) {
  Run run;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  std::vector<std::string> argv_words{program};
  argv_words.insert(argv_words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argv_words, which must stay unchanged until execv; the null entry
  // ends the list.
  for (std::string& w : argv_words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) ::dup2(null_in, 0);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (unprivileged && ::geteuid() == 0) {
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups.
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(126);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return run;
  }
  char buffer[4096];
  // Both pipes are watched together, because a child blocked on a full pipe that nobody reads
  // would never finish.
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&run.console, &run.errors};
  int open_pipes = 2;
  while (open_pipes > 0) {
    const double left = timeout_seconds - seconds_since(start);
    if (left <= 0) {
      run.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // Adding 1 rounds up: 0.0004 s left waits 1 ms instead of spinning with a zero timeout. A
    // timeout or an interrupted call goes back to the deadline check.
    if (::poll(p, 2, static_cast<int>(left * 1000) + 1) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
      // End of file or a read error retires this pipe; poll ignores entries with a negative
      // descriptor. End of file can arrive only because the parent closed its own copies of the
      // write ends.
      if (n <= 0) {
        p[i].fd = -1;
        --open_pipes;
      } else {
        into[i]->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.seconds = seconds_since(start);
  // A run past the limit reports -1 even if the child managed to exit by itself just before the
  // kill.
  run.exit_code = (!run.timed_out && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return run;
}

std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // A missing file and an empty one both come back as an empty string.
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string targa_problem(const std::string& bytes) {
  if (bytes.size() < formats::targa_header_size)
    return "shorter than a header: " + std::to_string(bytes.size()) + " bytes";
  const unsigned width = word_at(bytes, 12), height = word_at(bytes, 14);
  // The size_t factor widens the product before it can overflow 32 bits, as 2 x 65535 x 65535
  // would. A 6 x 4 picture gives 18 + 48 = 66.
  const std::size_t expected = formats::targa_header_size + std::size_t{2} * width * height;
  if (bytes.size() != expected) {
    return "size " + std::to_string(bytes.size()) + " for a " + std::to_string(width) + " x " +
           std::to_string(height) + " header (" + std::to_string(expected) + " expected)";
  }
  if (bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 2 || bytes[16] != 16 || bytes[17] != 0)
    return "header fields not those ZORVEL writes";
  return "";
}

std::string vendal_problem(const std::string& bytes, std::uint16_t width, std::uint16_t height,
                           std::uint8_t bits, std::uint8_t extra_planes) {
  const reader_test::Loaded l =
      reader_test::load_bytes(reader_test::Bytes(bytes.begin(), bytes.end()),
                              [](std::uint16_t h) { return readers::load_vendal(h); });
  if (!l.returned || l.failed)
    return "does not read back (status " + std::to_string(l.status) + ")";
  if (l.width != width || l.height != height || l.bits != bits || l.extra_planes != extra_planes) {
    return "reads back as " + std::to_string(l.width) + " x " + std::to_string(l.height) + ", " +
           std::to_string(l.bits) + " bits, " + std::to_string(l.extra_planes + 1) + " planes";
  }
  if (!l.memory_restored) return "reading it back left memory changed: " + l.memory_report;
  return "";
}

}  // namespace program_runs
