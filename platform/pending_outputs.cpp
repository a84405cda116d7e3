#include "platform/pending_outputs.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace platform::pending_outputs {
namespace {

enum State : int { free_slot = 0, writing = 1, renaming = 2, reserved = 3 };

// Everything the handler reads is fixed-size and filled before the slot's state says
// it may be read. No member has an initializer: the table is static, so it starts as
// zeros (every slot free_slot) and costs a process nothing until a slot is used, where
// an initializer of a volatile member is code that writes every slot, 32 pages, at
// the start of every run.
struct Slot {
  volatile std::sig_atomic_t state;
  volatile int unnamed_fd;  // an unnamed file's descriptor (temporary is ""), set by reserve()
  char temporary[PATH_MAX + 1];
  char shown[PATH_MAX + 1];
};

Slot slots[slot_count];
static_assert(free_slot == 0, "a slot of zeros is free");
char program_name[64] = "dos";
// A signal that came while a temporary file was being created: whether the create
// got as far as making the file is known only when it returns, so the signal waits
// until then (see created and release).
volatile std::sig_atomic_t deferred_signal = 0;

void copy_bounded(char* to, const std::string& from) {
  const std::size_t n = std::min(from.size(), std::size_t{PATH_MAX});
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// Only async-signal-safe calls from here on.
void put(const char* s) {
  std::size_t left = std::strlen(s);
  while (left > 0) {
    const ssize_t n = ::write(2, s, left);
    if (n <= 0) return;
    s += n;
    left -= static_cast<std::size_t>(n);
  }
}

extern "C" void on_signal(int sig) {
  const int saved_errno = errno;
  for (const Slot& s : slots) {
    if (s.state == reserved) {
      deferred_signal = sig;
      return;
    }
  }
  for (Slot& s : slots) {
    const std::sig_atomic_t state = s.state;
    if (state == free_slot || state == reserved) continue;
    bool not_written;
    if (s.temporary[0] == '\0') {
      // An unnamed file goes with the process; one that its close has linked already has
      // a name, and that output was written.
      struct stat st;
      not_written = s.unnamed_fd < 0 || ::fstat(s.unnamed_fd, &st) != 0 || st.st_nlink == 0;
    } else {
      // A rename that already happened leaves no temporary file: that output was written.
      const bool removed = ::unlink(s.temporary) == 0;
      not_written = state == writing || removed;
    }
    if (not_written) {
      put(program_name);
      put(": interrupted: '");
      put(s.shown);
      put("' was not written\n");
    }
    s.state = free_slot;
  }
  // The process ends as this signal ends it, so that the shell sees 128 + its number:
  // the default action, taken as soon as the handler returns and the signal is no
  // longer blocked.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = saved_errno;
}

}  // namespace

void set_program(const std::string& name) {
  const std::size_t n = std::min(name.size(), sizeof program_name - 1);
  std::memcpy(program_name, name.data(), n);
  program_name[n] = '\0';
  if (n == 0) std::memcpy(program_name, "dos", 4);
}

const char* program() { return program_name; }

int reserve(const std::string& temporary, const std::string& shown) {
  for (int i = 0; i < slot_count; ++i) {
    Slot& s = slots[i];
    if (s.state != free_slot) continue;
    s.state = reserved;
    s.unnamed_fd = -1;
    copy_bounded(s.temporary, temporary);
    copy_bounded(s.shown, shown);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return i;
  }
  return -1;
}

namespace {

void take_deferred_signal() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const std::sig_atomic_t sig = deferred_signal;
  if (sig == 0) return;
  deferred_signal = 0;
  on_signal(sig);
}

}  // namespace

void created(int slot, int unnamed_fd) {
  if (slot >= 0) slots[slot].unnamed_fd = unnamed_fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (slot >= 0) slots[slot].state = writing;
  take_deferred_signal();
}

void committing(int slot) {
  if (slot >= 0) slots[slot].state = renaming;
}

void release(int slot) {
  if (slot >= 0) slots[slot].state = free_slot;
  take_deferred_signal();
}

void install_signal_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  // While one of these is handled the others wait, so two handlers never race over
  // the same slots.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&sa.sa_mask, sig);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    // A signal that the shell set to be ignored (nohup, a background job's SIGINT)
    // stays ignored, as it would for any program.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

}  // namespace platform::pending_outputs
