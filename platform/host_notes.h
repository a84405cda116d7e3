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
//
// Failures: in a batch the PC's console line (silenced by /s, and without the file's
// name after a memory message) does not say which source failed. So every source that
// fails gets one line naming it and the reason, whatever the switches said: the line
// of the DOS layer when the host refused one of its files, else the program's own.
//
// A note that follows an unfinished console line on the same terminal or file (the
// PC's "Cannot open input file" has no line end) starts on a line of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Receives each note as one line without its line end.
using HostNoteSink = std::function<void(const std::string& line)>;

// The program name in front of every note ("kelvat: ..."); empty for none.
void set_host_note_program(std::string name);
// That name, for a note that shows a command line.
const std::string& host_note_program();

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

// The source the program is converting from now on (its name as typed), until
// end_source: the failure lines below are about it.
void begin_source(std::string_view name);
void end_source();
// The name given to begin_source; empty between sources.
const std::string& current_source();

// The line that names a failure: text is "cannot load 'a.gif': ..." ("zorvel: " is put
// in front). While a source is current, only its first failure line goes out: a host
// problem with one of its files, the files tried, or a reason already named it.
void note_failure(std::string_view text);
// At the end of a program that failed (code not 0) during a source: when nothing named
// that source's failure yet, a line that does.
void note_unnamed_failure();

// Sources that failed in a run that goes on after a failure (--keep-going): the current
// source is added to the list; the list in the order of the failures.
void count_failed_source();
const std::vector<std::string>& failed_sources();
// After the last source: when any failed, one line giving how many of attempted did
// and naming them. Returns the number that failed.
std::size_t note_failed_sources(std::size_t attempted);
// At the end of a run that ended before it came to that line (a failure outside the
// sources, say): the same line, without the count of sources it did not reach.
void note_failed_sources_at_end();

// What the program wrote to the host's standard output, as it goes out: a note that
// follows an unfinished line there, on the same terminal or in the same file, starts
// with a line end. Standard output's bytes stay as they are.
void console_written(const std::uint8_t* bytes, std::size_t count);
// Whether standard output and standard error reach the same place: one file or pipe
// (device and inode), or terminals of one terminal.
bool console_shares_stderr();

// What a reader found out about a file it refuses (where a damaged stream went wrong),
// kept until the program, which knows the file's name, reports the refusal. A later
// detail replaces an earlier one; taking it leaves none.
void keep_load_detail(std::string_view text);
std::string take_load_detail();

// A new run starts with no advice held and none released, no source and no failure.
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
