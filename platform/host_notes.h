// Notes for the Linux user, one line each on standard error, starting with the program's
// name; the program's console bytes and exit code stay as they are on the PC.
//
// Host problems that a PC never had: a file the host refuses to open or create (no
// permission, a read-only file system, a directory where a file was expected). DOS
// can only answer such a call with one of its error numbers, and the program then
// prints what it printed on the PC; the host's own reason would be lost. So the
// platform adds one line naming the file and the host's reason.
//
// Advice: what a user would otherwise never learn (a picture cut short, names that a
// search could not show). The silent switch silences advice, so advice given before
// the program has read its switches (a wildcard's search) waits until it has.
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

// A line of advice ("zorvel: " is put in front). Held until release_advice, then
// written unless the run is silent.
void note_advice(std::string_view text);
// What the program calls once its switches are read (and at exit): held advice goes
// out unless silent, and so does later advice.
void release_advice(bool silent);

// A line that explains a failure the program has just reported; never silenced.
void note_reason(std::string_view text);

// Opens that failed for a reason DOS's error number says fully (no such file or
// directory) are kept, unnoted, until the next open succeeds; the program that then
// reports the failure asks for them: one line for each, naming the file and the reason.
void keep_failed_open(std::string_view file, int err);
void forget_failed_opens();
void note_failed_opens();

// What a reader found out about a file it refuses (where a damaged stream went wrong),
// kept until the program, which knows the file's name, reports the refusal. A later
// detail replaces an earlier one; taking it leaves none.
void keep_load_detail(std::string_view text);
std::string take_load_detail();

// A new run starts with no advice held and none released.
void reset_notes();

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
