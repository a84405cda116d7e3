// The built programs on a terminal (a pseudo-terminal), and with standard output and
// standard error in one file or apart: a note that follows an unfinished console line
// in the same place starts on a line of its own; the console's bytes stay the PC's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_pc.h"

namespace {

std::filesystem::path program(const std::string& name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

// Everything the program writes to its terminal, as it wrote it: output processing is
// off, so no line end is changed on the way.
std::string run_on_terminal(const std::string& dir, const std::string& name,
                            const std::vector<std::string>& words) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return "forkpty failed";
  if (pid == 0) {
    termios t;
    if (::tcgetattr(0, &t) == 0) {
      t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      ::tcsetattr(0, TCSANOW, &t);
    }
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const std::string path = program(name).string();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has ended and closed the terminal
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

struct Case {
  const char* what;
  std::string name;  // the program
  std::vector<std::string> words;
  std::string together;  // the bytes on a terminal, or in one file for both streams
  std::string out, err;  // the two streams apart
};

TEST(ConsoleLines, ANoteAfterAnUnfinishedLineStartsALineOfItsOwn) {
  for (const char* name : {"zorvel", "kelvat"})
    if (!std::filesystem::exists(program(name)))
      GTEST_SKIP() << "no " << name << " beside the tests";
  const std::vector<Case> cases{
      {"a missing source: the PC's line has no line end",
       "zorvel",
       {"nothere.gif"},
       "ZORVEL 1.0\r\nCannot open input file\nzorvel: cannot open 'nothere.gif': No such file or "
       "directory\n",
       "ZORVEL 1.0\r\nCannot open input file",
       "zorvel: cannot open 'nothere.gif': No such file or directory\n"},
      {"KELVAT's progress line",
       "kelvat",
       {"missing"},
       "KELVAT 1.0\r\ngenerating frequency tableCannot open input file\nkelvat: cannot open "
       "'missing.icb' or 'missing.tga': No such file or directory\n",
       "KELVAT 1.0\r\ngenerating frequency tableCannot open input file",
       "kelvat: cannot open 'missing.icb' or 'missing.tga': No such file or directory\n"},
      {"a finished line gets no empty line",
       "zorvel",
       {"junk.pic"},
       "ZORVEL 1.0\r\nConverting: junk.pic\r\nCannot load picture file junk.pic: not a picture "
       "this program reads, or damaged.\r\nzorvel: cannot load 'junk.pic': not a picture this "
       "program reads, or damaged\n",
       "ZORVEL 1.0\r\nConverting: junk.pic\r\nCannot load picture file junk.pic: not a picture "
       "this program reads, or damaged.\r\n",
       "zorvel: cannot load 'junk.pic': not a picture this program reads, or damaged\n"},
      {"silenced: only the notes",
       "zorvel",
       {"/s", "--keep-going", "nothere.gif", "junk.pic"},
       "zorvel: cannot open 'nothere.gif': No such file or directory\nzorvel: cannot load "
       "'junk.pic': not a picture this program reads, or damaged\nzorvel: 2 of 2 sources "
       "failed: 'nothere.gif', 'junk.pic'\n",
       "",
       "zorvel: cannot open 'nothere.gif': No such file or directory\nzorvel: cannot load "
       "'junk.pic': not a picture this program reads, or damaged\nzorvel: 2 of 2 sources "
       "failed: 'nothere.gif', 'junk.pic'\n"},
      {"KELVAT going on past its only source",
       "kelvat",
       {"--keep-going", "/s", "missing"},
       "kelvat: cannot open 'missing.icb' or 'missing.tga': No such file or directory\nkelvat: 1 "
       "of 1 source failed: 'missing'\n",
       "",
       "kelvat: cannot open 'missing.icb' or 'missing.tga': No such file or directory\nkelvat: 1 "
       "of 1 source failed: 'missing'\n"},
  };
  test_pc::TempDir dir;
  dir.write("junk.pic", "no picture here");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run_on_terminal(dir.path(), c.name, c.words), c.together);
    std::string line;
    for (const std::string& w : c.words) line += " '" + w + "'";
    const std::string start =
        "cd '" + dir.path() + "' && '" + program(c.name).string() + "'" + line;
    ASSERT_NE(std::system((start + " > both 2>&1").c_str()), -1);
    EXPECT_EQ(dir.read("both"), c.together);
    ASSERT_NE(std::system((start + " > out 2> err").c_str()), -1);
    EXPECT_EQ(dir.read("out"), c.out);
    EXPECT_EQ(dir.read("err"), c.err);
    for (const char* f : {"both", "out", "err"}) std::filesystem::remove(dir.file(f));
  }
}

}  // namespace
