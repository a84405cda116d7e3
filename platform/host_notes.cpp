#include "platform/host_notes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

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
  std::string line;
  if (!program_name().empty()) line = program_name() + ": ";
  line += action;
  line += " '";
  line += file;
  line += "': ";
  line += std::strerror(err);
  if (sink())
    sink()(line);
  else
    write_stderr(line);
}

HostNoteCapture::HostNoteCapture() : outer_(std::move(sink())) {
  sink() = [this](const std::string& line) { text_ += line + "\n"; };
}

HostNoteCapture::~HostNoteCapture() { sink() = std::move(outer_); }

}  // namespace platform
