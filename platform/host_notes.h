// Host problems that a PC never had: a file the host refuses to open or create (no
// permission, a read-only file system, a directory where a file was expected). DOS
// can only answer such a call with one of its error numbers, and the program then
// prints what it printed on the PC; the host's own reason would be lost. So the
// platform adds one line on standard error naming the file and the host's reason,
// leaving the program's console bytes and exit code as they are.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Receives each note as one line without its line end.
using HostNoteSink = std::function<void(const std::string& line)>;

// The program name in front of every note ("kelvat: ..."); empty for none.
void set_host_note_program(std::string name);

// What the DOS stand-in calls when the host fails an open or create for a reason DOS
// has no word for. action is "cannot open", "cannot create"...; err is the host's errno.
void note_host_problem(std::string_view action, std::string_view file, int err);

// The host path as the user knows it: relative to the working directory when it lies
// below it, else as it is.
std::string shown_name(const std::string& cwd, const std::string& host);

// True for host errors that a DOS error number says fully (no file, no such
// directory, no free handle): those get no note.
bool dos_says_it(int err);

// Notes go to this sink instead of standard error while the capture lives.
class HostNoteCapture {
 public:
  HostNoteCapture();
  ~HostNoteCapture();
  HostNoteCapture(const HostNoteCapture&) = delete;
  HostNoteCapture& operator=(const HostNoteCapture&) = delete;
  const std::string& text() const { return text_; }  // every note, each ended by '\n'

 private:
  std::string text_;
  HostNoteSink outer_;
};

}  // namespace platform
