#include "platform/host_notes.h"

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

void write_stderr(const std::string& line) {
  const std::string out = line + "\n";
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
  std::string load_detail;
};

RunNotes& run_notes() {
  static RunNotes n;
  return n;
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
  if (n.released) return;
  n.released = true;
  n.silent = silent;
  if (!silent)
    for (const std::string& line : n.held) write_note(line);
  n.held.clear();
}

void note_reason(std::string_view text) { write_note(std::string(text)); }

void keep_failed_open(std::string_view file, int err) {
  run_notes().failed_opens.emplace_back(std::string(file), err);
}

void forget_failed_opens() { run_notes().failed_opens.clear(); }

void note_failed_opens() {
  for (const auto& [file, err] : run_notes().failed_opens)
    write_note("cannot open '" + file + "': " + std::strerror(err));
  forget_failed_opens();
}

void keep_load_detail(std::string_view text) { run_notes().load_detail = text; }

std::string take_load_detail() { return std::exchange(run_notes().load_detail, {}); }

void reset_notes() { run_notes() = RunNotes{}; }

void set_host_note_program(std::string name) { program_name() = std::move(name); }

std::string shown_name(const std::string& cwd, const std::string& host) {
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
  write_note(line);
}

HostNoteCapture::HostNoteCapture() : outer_(std::move(sink())) {
  sink() = [this](const std::string& line) { text_ += line + "\n"; };
}

HostNoteCapture::~HostNoteCapture() { sink() = std::move(outer_); }

}  // namespace platform
