#include "platform/host_notes.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {
namespace {

std::string& program_name() {
  static std::string name;
  return name;
}

HostNoteSink& sink() {
  static HostNoteSink s;
  return s;
}

// Whether the last byte the program wrote to the host's standard output left its
// line unfinished. One process runs one program on the host's streams.
bool& console_mid_line() {
  static bool mid = false;
  return mid;
}

void write_stderr(const std::string& line) {
  const bool shared = console_mid_line() && console_shares_stderr();
  const std::string out = (shared ? "\n" : "") + line + "\n";
  if (shared) console_mid_line() = false;
  const char* p = out.data();
  std::size_t left = out.size();
  while (left > 0) {
    const ssize_t n = ::write(2, p, left);
    if (n <= 0) return;  // a note that cannot be written is not worth failing the run
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void write_note(const std::string& text) {
  std::string line;
  if (!program_name().empty()) line = program_name() + ": ";
  line += text;
  if (sink())
    sink()(line);
  else
    write_stderr(line);
}

// The notes of the run in progress: one run at a time, reset when the next starts.
struct RunNotes {
  std::vector<std::string> held;  // advice waiting for the switches
  bool released = false;
  bool silent = false;
  std::vector<std::pair<std::string, int>> failed_opens;
  std::string source;               // the source being converted, "" between sources
  bool source_named = false;        // a line has named its failure
  std::vector<std::string> failed;  // sources that failed in a run that went on
  bool failures_summed_up = false;
  std::string load_detail;
};

RunNotes& run_notes() {
  static RunNotes n;
  return n;
}

// A line that says why something failed: it names the current source's failure.
void write_failure_note(const std::string& text) {
  write_note(text);
  run_notes().source_named = true;
}

}  // namespace

void note_advice(std::string_view text) {
  RunNotes& n = run_notes();
  if (!n.released) {
    n.held.emplace_back(text);
  } else if (!n.silent) {
    write_note(std::string(text));
  }
}

void release_advice(bool silent) {
  RunNotes& n = run_notes();
  // The first call decides for the whole run: a later one, such as at exit, can neither repeat the
  // held lines nor change the silence.
  if (n.released) return;
  n.released = true;
  n.silent = silent;
  if (!silent)
    for (const std::string& line : n.held) write_note(line);
  n.held.clear();
}

void note_reason(std::string_view text) { write_failure_note(std::string(text)); }

void keep_failed_open(std::string_view file, int err) {
  run_notes().failed_opens.emplace_back(std::string(file), err);
}

void forget_failed_opens() { run_notes().failed_opens.clear(); }

// The names tried for one source fail for one reason as a rule (a.icb, then a.tga,
// both missing): one line names them all.
void note_failed_opens() {
  const auto& opens = run_notes().failed_opens;
  for (std::size_t i = 0; i < opens.size();) {
    std::string line = "cannot open '" + opens[i].first + "'";
    std::size_t j = i + 1;
    for (; j < opens.size() && opens[j].second == opens[i].second; ++j)
      line += " or '" + opens[j].first + "'";
    write_failure_note(line + ": " + std::strerror(opens[i].second));
    i = j;
  }
  forget_failed_opens();
}

void begin_source(std::string_view name) {
  RunNotes& n = run_notes();
  n.source = name;
  n.source_named = false;
}

void end_source() {
  RunNotes& n = run_notes();
  n.source.clear();
  n.source_named = false;
}

const std::string& current_source() { return run_notes().source; }

void note_failure(std::string_view text) {
  const RunNotes& n = run_notes();
  if (!n.source.empty() && n.source_named) return;
  write_failure_note(std::string(text));
}

void note_unnamed_failure() {
  const RunNotes& n = run_notes();
  if (n.source.empty() || n.source_named) return;
  write_failure_note("cannot convert '" + n.source + "': the program stopped during it");
}

void count_failed_source() {
  RunNotes& n = run_notes();
  if (!n.source.empty()) n.failed.push_back(n.source);
}

const std::vector<std::string>& failed_sources() { return run_notes().failed; }

namespace {

std::string failed_names() {
  std::string names;
  const std::vector<std::string>& failed = run_notes().failed;
  for (std::size_t i = 0; i < failed.size(); ++i)
    names += (i == 0 ? " '" : ", '") + failed[i] + "'";
  return names;
}

}  // namespace

std::size_t note_failed_sources(std::size_t attempted) {
  RunNotes& n = run_notes();
  if (n.failed.empty()) return 0;
  write_note(std::to_string(n.failed.size()) + " of " + std::to_string(attempted) +
             (attempted == 1 ? " source" : " sources") + " failed:" + failed_names());
  n.failures_summed_up = true;
  return n.failed.size();
}

void note_failed_sources_at_end() {
  RunNotes& n = run_notes();
  if (n.failed.empty() || n.failures_summed_up) return;
  write_note(std::to_string(n.failed.size()) + (n.failed.size() == 1 ? " source" : " sources") +
             " failed before the run ended:" + failed_names());
  n.failures_summed_up = true;
}

void console_written(const std::uint8_t* bytes, std::size_t count) {
  if (count > 0) console_mid_line() = bytes[count - 1] != '\n';
}

bool console_shares_stderr() {
  struct stat out, err;
  if (::fstat(1, &out) != 0 || ::fstat(2, &err) != 0) return false;
  if (out.st_dev == err.st_dev && out.st_ino == err.st_ino) return true;
  // Two openings of one terminal, or one of them the process's own terminal under
  // its general name /dev/tty (device 5, 0).
  if (!::isatty(1) || !::isatty(2)) return false;
  const auto general = [](const struct stat& s) {
    return major(s.st_rdev) == 5 && minor(s.st_rdev) == 0;
  };
  return out.st_rdev == err.st_rdev || general(out) || general(err);
}
void keep_load_detail(std::string_view text) { run_notes().load_detail = text; }

std::string take_load_detail() { return std::exchange(run_notes().load_detail, {}); }

// The program name and the sink live outside RunNotes, so they survive from run to run.
void reset_notes() { run_notes() = RunNotes{}; }

void set_host_note_program(std::string name) { program_name() = std::move(name); }

const std::string& host_note_program() { return program_name(); }

std::string shown_name(const std::string& cwd, const std::string& host) {
  // The closing slash keeps sibling directories apart: with cwd "/srv/pics", "/srv/pics/a.gif"
  // becomes "a.gif" but "/srv/pics2/a.gif" stays whole.
  const std::string prefix = cwd.empty() || cwd.back() == '/' ? cwd : cwd + '/';
  if (host.starts_with(prefix) && host.size() > prefix.size()) return host.substr(prefix.size());
  return host;
}

bool dos_says_it(int err) {
  return err == ENOENT || err == ENOTDIR || err == EMFILE || err == ENFILE;
}

void note_host_problem(std::string_view action, std::string_view file, int err) {
  std::string line(action);
  line += " '";
  line += file;
  line += "': ";
  line += std::strerror(err);
  write_failure_note(line);
}

// The previous sink is kept and put back by the destructor, so captures can nest if they end in
// reverse order.
HostNoteCapture::HostNoteCapture() : outer_(std::move(sink())) {
  sink() = [this](const std::string& line) { text_ += line + "\n"; };
}

HostNoteCapture::~HostNoteCapture() { sink() = std::move(outer_); }

}  // namespace platform
