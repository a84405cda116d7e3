/*
 * Takes a host command line through to a run of the program inside a Machine. host_main answers a
 * lone help or version request at once; otherwise it takes out the words meant for the host,
 * writes a hint when the rest exceeds what the command tail or the program's splitter holds, and
 * starts the machine with those words, hint or not. The hint rebuilds the tail to measure it, then
 * tries to fold the sources into one quoted wildcard. Both the taking out and the advice rely on
 * is_switch to tell where the switches end.
 */
#include "platform/host_entry.h"

#include <unistd.h>

#include <optional>
#include <string_view>

#include "platform/host_notes.h"
#include "platform/pending_outputs.h"

namespace platform {
namespace {

// Most words the program's command-line splitter accepts.
constexpr std::size_t max_command_words = 30;

// The tail as Machine::run builds it: the words joined by single blanks.
std::string joined_tail(const std::vector<std::string>& words) {
  std::string tail;
  for (const std::string& w : words) {
    if (!tail.empty()) tail += ' ';
    tail += w;
  }
  return tail;
}

// Words as the program's splitter will cut the tail: at blanks and tabs, so a host
// word holding a blank counts twice.
std::size_t dos_word_count(const std::string& tail) {
  std::size_t count = 0;
  bool in_word = false;
  for (const char c : tail) {
    const bool gap = c == ' ' || c == '\t';
    if (!gap && !in_word) ++count;
    in_word = !gap;
  }
  return count;
}

// As the programs read their words: a word with a second '/' after its first is a path.
bool is_switch(const std::string& w) {
  // An empty word has no first character to test and counts as a source. A lone /a.gif passes as a
  // switch, so a file at the root needs -- before it.
  if (w.empty()) return false;
  if (w[0] == '-') return w != "--";
  return w[0] == '/' && w.find('/', 1) == std::string::npos;
}

// Index where the file name starts, after the last slash, backslash or colon: 5 for pics/a.gif, 0
// for a.gif. A word ending in a separator gives its own length, so its name is empty and
// dos_short_name turns it down.
std::size_t name_part(const std::string& w) {
  const std::size_t cut = w.find_last_of("/\\:");
  return cut == std::string::npos ? 0 : cut + 1;
}

// Whether the DOS directory search would see a file of this name: an 8.3 name.
bool dos_short_name(std::string_view name) {
  if (name.empty() || name.find_first_of(" \"'*+,:;<=>?[]|") != std::string_view::npos)
    return false;
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return name.size() <= 8;
  const std::string_view ext = name.substr(dot + 1);
  // The dot is the first one, so .gif fails for want of a base name and a.b.c fails because b.c
  // still holds a dot. A name ending in its only dot passes with an empty extension.
  return dot >= 1 && dot <= 8 && ext.size() <= 3 && ext.find('.') == std::string_view::npos;
}

// A wildcard that names the sources of the line, when they share one directory:
// "pics/*.gif" for pics/a.gif pics/b.gif; "*.*" when their extensions differ.
// Nothing when a name is no 8.3 name: the program's own search would not see it.
std::optional<std::string> pattern_for(const HostInfo& info,
                                       const std::vector<std::string>& sources) {
  if (sources.empty()) return info.pattern;
  const std::string dir = sources[0].substr(0, name_part(sources[0]));
  bool same_dir = true, same_ext = true;
  std::string ext;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string& s = sources[i];
    const std::size_t at = name_part(s);
    // Comes before the directory test, so one name that is not 8.3 gives nothing even where
    // differing directories would otherwise fall back to info.pattern.
    if (!dos_short_name(std::string_view(s).substr(at))) return std::nullopt;
    if (at != dir.size() || s.compare(0, at, dir) != 0) same_dir = false;
    // Searching from the name on keeps the dots of a directory such as ../pics out of the
    // extension.
    const std::size_t dot = s.find('.', at);
    const std::string e = dot == std::string::npos ? "" : s.substr(dot);
    if (i == 0)
      ext = e;
    else if (e != ext)
      same_ext = false;
  }
  // The advice puts the pattern between single quotes, and a quote inside the directory would end
  // them early.
  if (!same_dir || dir.find('\'') != std::string::npos) return info.pattern;
  return dir + (same_ext ? "*" + ext : "*.*");
}

std::string advice(const HostInfo& info, const std::vector<std::string>& words) {
  const std::string name = info.name;
  std::string line = name;
  std::vector<std::string> sources;
  bool in_switches = true;
  for (const std::string& w : words) {
    // Switches are copied unquoted ahead of the pattern. After the first source, a word that looks
    // like a switch counts as a source too.
    if (in_switches && is_switch(w) && w.find('\'') == std::string::npos) {
      line += ' ' + w;
    } else {
      in_switches = false;
      sources.push_back(w);
    }
  }
  const auto pattern = pattern_for(info, sources);
  if (!pattern)
    return name + ": its own wildcards see only DOS 8.3 names; name fewer files per run.\n";
  return name + ": if the shell expanded a wildcard, quote it so that " + name +
         " expands it itself: " + line + " '" + *pattern + "'\n";
}

// write may take only part of the text, so the loop goes on from where it stopped. On an error the
// remainder is dropped without a report; empty text writes nothing.
void write_all(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string host_help(const HostInfo& info) {
  const std::string name = info.name;
  // The limit of 30 words is spelled out in this text, so it must change together with
  // max_command_words.
  return "Usage: " + name + " " + info.synopsis + "\n" + info.summary + "\n\n" +
         "Quote wildcards and name+N series so that " + name +
         " expands them itself, as under DOS:\n"
         "  " +
         name + " '" + info.pattern +
         "'\n"
         "A line holds at most 30 words and 127 characters. Names are lower-cased.\n"
         "An absolute path is a source name (/srv/pics/" +
         info.example + "), not a switch; after -- every\nword is a source name (" + name +
         " -- /" + info.example +
         " for a file at the root).\n"
         "Every source that fails is named on standard error, with /s too.\n"
         "Run " +
         name + " without arguments for the program's own usage text; man " + name +
         " tells the rest.\n\n"
         "  --help        print this help and exit\n"
         "  --version     print the version and exit\n"
         "  --keep-going  (before the first source) when a source fails, go on with the next;\n"
         "                at the end name the sources that failed, exit code 1 if any did\n";
}

std::string host_version(const HostInfo& info, const CpuFeatures& offered) {
  return std::string(info.name) + " " + info.version + "\n" +
         describe_hot_loops(info.hot_loops, offered);
}

std::string shell_hint(const HostInfo& info, const std::vector<std::string>& words) {
  const std::string tail = joined_tail(words);
  const std::string name = info.name;
  std::string hint;
  // A tail of exactly the maximum passes. Length is tested first, so a line over both limits is
  // told only about its characters.
  if (tail.size() > max_command_tail) {
    hint = name + ": the line has " + std::to_string(tail.size()) +
           " characters; DOS passes at most " + std::to_string(max_command_tail) +
           " to a program.\n";
  } else if (const std::size_t n = dos_word_count(tail); n > max_command_words) {
    hint = name + ": the line has " + std::to_string(n) + " words; the program takes at most " +
           std::to_string(max_command_words) + ".\n";
  } else {
    return "";
  }
  return hint + advice(info, words);
}

// Given /s --keep-going a.gif, this returns /s a.gif and sets the flag. After a source or --, the
// same word is left for the program; the -- itself is passed on as well.
std::vector<std::string> take_host_words(const std::vector<std::string>& words, HostWords& found) {
  std::vector<std::string> left;
  bool in_switches = true;
  for (const std::string& w : words) {
    if (in_switches && w == "--keep-going") {
      found.keep_going = true;
      continue;
    }
    if (in_switches && (w == "--" || !is_switch(w))) in_switches = false;
    left.push_back(w);
  }
  return left;
}

int host_main(int argc, char** argv, const HostInfo& info, const ProgramImage& image,
              void (*entry)()) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  // Beside other words, --help is not answered here and goes to the program like the rest.
  if (words.size() == 1 && words[0] == "--help") {
    write_all(1, host_help(info));
    return 0;
  }
  if (words.size() == 1 && words[0] == "--version") {
    // The forms a machine of the default profile would run.
    write_all(1,
              host_version(info, Profile{}.portable_forms ? CpuFeatures{} : host_cpu_features()));
    return 0;
  }
  HostWords host_words;
  // Must precede shell_hint, so that the limits are measured on the words the program will
  // receive.
  words = take_host_words(words, host_words);
  write_all(2, shell_hint(info, words));
  // Notes written during a directory search quote this name in the command they suggest, so it is
  // set before the machine runs.
  set_host_note_program(info.name);
  pending_outputs::set_program(info.name);
  pending_outputs::install_signal_handlers();
  Profile profile;
  profile.keep_going = host_words.keep_going;
  // The machine holds the whole address space: too big for the host stack.
  const auto m = std::make_unique<Machine>(std::move(profile));
  return m->run(image, words, entry);
}

int host_main(int argc, char** argv, const ProgramImage& image, void (*entry)()) {
  std::string name = argc > 0 ? argv[0] : "program";
  // Without a slash, npos + 1 wraps to 0 and the whole name is kept.
  name = name.substr(name.find_last_of('/') + 1);
  // The name passed here points into the local string, which must stay unchanged until the call
  // below returns.
  const HostInfo info{
      name.c_str(), "1.0",  "{switches} source {source ...}", "A converter of MS-DOS pictures.",
      "*.*",        "a.pic"};
  return host_main(argc, argv, info, image, entry);
}

}  // namespace platform
