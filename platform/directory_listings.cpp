#include "platform/directory_listings.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace platform::host_names {
namespace {

constexpr std::size_t kept_listings = 16;
// One mask for every watch, since a folder may be a listed directory and on the way to
// another at once, and the host keeps one mask a folder. Only changes of the names
// themselves: a report about the files in a folder (IN_ATTRIB, say) makes the host
// mark every name of the folder it holds in memory when the watch is added, 11 ms
// for a /tmp in use.
constexpr std::uint32_t watched_changes = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                          IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t watch_gone = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
// Room for the longest report: a read that leaves this much of its buffer unused has
// taken every report there was.
constexpr std::size_t longest_event = sizeof(inotify_event) + NAME_MAX + 1;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

std::string upper_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = upper(c);
  return out;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// Closing the last descriptor of an inotify instance that has held watches waits for
// the host to retire them, a grace period of its own: 3 to 25 ms in 8 of 25 traced
// runs of a 100-file batch, 15 ms in the median of a busy period; the exit that closes
// it otherwise waits the same. So a child process takes a copy of the descriptor,
// closes everything else and waits for this thread to end: the close here is then no
// last close, and the child's, when it is ended, waits where no one waits for it.
// No signal reaches the handlers the child inherits (an interrupt's would remove the
// parent's pending outputs): it ends by the one that cannot be blocked.

#if defined(__x86_64__)
// On x86-64 the child shares this process's memory (no copy of its page tables, 1% of
// the 100-GIF batch): it then makes its calls itself, since the C library's would set
// the errno of this process's thread, whose thread-local storage it shares.
long raw_call(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
  long result;
  register long r10 __asm__("r10") = d;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
                   : "rcx", "r11", "memory");
  return result;
}

struct Retiring {
  long fd, parent;
};

__attribute__((no_sanitize("address", "undefined"))) int retire_in_shared_memory(void* what) {
  const long fd = static_cast<const Retiring*>(what)->fd;
  const long parent = static_cast<const Retiring*>(what)->parent;
  const unsigned long every_signal = ~0UL;
  raw_call(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&every_signal), 0,
           sizeof every_signal);
  raw_call(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
  if (raw_call(SYS_getppid) != parent) raw_call(SYS_exit, 0);
  if (fd > 0) raw_call(SYS_close_range, 0, fd - 1, 0);
  raw_call(SYS_close_range, fd + 1, ~0U, 0);
  for (;;) raw_call(SYS_pause);
}

bool handed_to_child_sharing_memory(int fd) {
  // A stack of its own, never given back: the child may run on it after this
  // process has gone on, or ended.
  constexpr std::size_t stack_size = 64 * 1024;
  void* stack = ::mmap(nullptr, stack_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return false;
  auto* what = static_cast<Retiring*>(stack);
  what->fd = fd;
  what->parent = ::getpid();
  return ::clone(retire_in_shared_memory, static_cast<char*>(stack) + stack_size,
                 CLONE_VM | SIGCHLD, what) > 0;
}
#else
bool handed_to_child_sharing_memory(int) { return false; }
#endif

void retire_without_waiting(int fd) {
  if (!handed_to_child_sharing_memory(fd)) {
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
      // Only calls that are safe after a fork of a process that may run threads.
      sigset_t all;
      ::sigfillset(&all);
      ::sigprocmask(SIG_SETMASK, &all, nullptr);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(0);
      if (fd > 0 && ::close_range(0, static_cast<unsigned>(fd) - 1, 0) != 0)
        for (int other = 0; other < fd; ++other) ::close(other);
      if (::close_range(static_cast<unsigned>(fd) + 1, ~0U, 0) != 0)
        for (int other = fd + 1; other < 1024; ++other) ::close(other);
      for (;;) ::pause();
    }
  }
  ::close(fd);
}

}  // namespace

std::optional<std::string> first_match_listed(const std::string& dir, std::string_view name,
                                              std::string_view other, std::uint64_t* entries_read) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* e = ::readdir(d)) {
    if (entries_read != nullptr) ++*entries_read;
    if (same_ignoring_case(e->d_name, name) || same_ignoring_case(e->d_name, other)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// Local file systems, where the host reports a change whichever process makes it;
// on a network or user-space file system another machine can change a directory
// without a word, so its listings are read afresh every time.
bool DirectoryListings::can_keep(const std::string& dir) {
  struct statfs fs;
  if (::statfs(dir.c_str(), &fs) != 0) return false;
  switch (static_cast<std::uint64_t>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

DirectoryListings::~DirectoryListings() {
  if (notify_fd_ >= 0) retire_without_waiting(notify_fd_);
}

// True once dir is kept or has cost enough listings; more_entries_read is added to
// what dir has cost so far.
bool DirectoryListings::worth_watching(const std::string& dir, std::uint64_t more_entries_read) {
  for (const Listing& l : listings_)
    if (l.dir == dir) return true;
  for (auto& [d, n] : entries_read_) {
    if (d != dir) continue;
    n += more_entries_read;
    return n >= entries_before_watching_;
  }
  if (entries_read_.size() >= kept_listings) entries_read_.erase(entries_read_.begin());
  entries_read_.emplace_back(dir, more_entries_read);
  return more_entries_read >= entries_before_watching_;
}

bool DirectoryListings::watching() {
  if (notify_fd_ == -2) {
    notify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify_fd_ < 0) notify_fd_ = -1;
  }
  return notify_fd_ >= 0;
}

// Without the host's reports no listing can be trusted again.
void DirectoryListings::stop_watching() {
  if (notify_fd_ >= 0) retire_without_waiting(notify_fd_);
  notify_fd_ = -1;
  listings_.clear();
}

void DirectoryListings::take_events() {
  alignas(inotify_event) char buf[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(notify_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) return stop_watching();
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      apply(e->wd, e->mask, e->len > 0 ? std::string_view(e->name) : std::string_view());
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    // The host hands over every report that fits: with room left for the longest,
    // there was no other, and asking again would only hear so.
    if (static_cast<std::size_t>(n) + longest_event <= sizeof buf) return;
  }
}

// One reported change. A name new to the listing is added; a second spelling of a
// name already there, or a name whose spellings are not all known, drops the
// listing, since where the host would list it among the others is not known.
void DirectoryListings::apply(int watch, std::uint32_t mask, std::string_view name) {
  for (Listing& l : listings_) {
    if ((mask & IN_Q_OVERFLOW) != 0) {
      l.valid = false;
      continue;
    }
    // A folder on the way that goes, or a change of the next name on the way: the
    // directory's name may now lead elsewhere, or nowhere.
    for (auto& [on_way, next] : l.way) {
      if (on_way != watch) continue;
      if ((mask & watch_gone) != 0 || name == next) l.valid = false;
      if ((mask & IN_IGNORED) != 0) on_way = -1;
    }
    if (l.watch != watch) continue;
    if ((mask & watch_gone) != 0) {
      l.valid = false;
      if ((mask & IN_IGNORED) != 0) l.watch = -1;
      continue;
    }
    if (!l.valid) continue;
    const std::string key = upper_name(name);
    const auto it = l.entries.find(key);
    if ((mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
      if (it == l.entries.end()) {
        l.entries.emplace(key, Entry{std::string(name), unknown_order, 1});
      } else if (it->second.names == 1 && it->second.host == name) {
        // A file renamed over one of the same spelling (or a report of a name the
        // listing already saw): the name stays, its place in the host's order may not.
        it->second.order = unknown_order;
      } else {
        l.valid = false;
      }
    } else if ((mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && it != l.entries.end()) {
      if (it->second.names == 1 && it->second.host == name)
        l.entries.erase(it);
      else
        l.valid = false;
    }
  }
}

// Watches every folder from the root down to dir's parent, top down, so that a
// change to the way made while it is being watched is reported by the folder above
// the one changed. True when every one is watched; only a plain absolute name (no
// empty, "." or ".." part) can be followed so.
bool DirectoryListings::watch_the_way(const std::string& dir, Listing& into) {
  into.way.clear();
  if (dir.size() < 2 || dir[0] != '/') return false;
  std::string folder = "/";
  for (std::size_t at = 1;;) {
    const std::size_t slash = dir.find('/', at);
    const std::string_view next = std::string_view(dir).substr(
        at, slash == std::string::npos ? std::string::npos : slash - at);
    if (next.empty() || next == "." || next == "..") return false;
    const int watch = ::inotify_add_watch(notify_fd_, folder.c_str(), watched_changes);
    if (watch < 0) return false;
    into.way.emplace_back(watch, std::string(next));
    if (slash == std::string::npos) return true;
    folder.assign(dir, 0, slash);
    at = slash + 1;
  }
}

// The directory is opened once and watched, listed and identified through that one
// descriptor, so the listing and the reports are of the same directory even if
// another takes its name meanwhile. The host's own name for that descriptor says
// whether dir leads there without a link (the way's watches cover only what dir
// names).
bool DirectoryListings::read_listing(const std::string& dir, Listing& into) {
  const bool way = watch_the_way(dir, into);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int watch =
      ::fstat(fd, &st) == 0 ? ::inotify_add_watch(notify_fd_, self.c_str(), watched_changes) : -1;
  bool plain = false;
  if (way && watch >= 0) {
    char host_name[PATH_MAX];
    const ssize_t n = ::readlink(self.c_str(), host_name, sizeof host_name);
    plain = n == static_cast<ssize_t>(dir.size()) &&
            std::memcmp(host_name, dir.data(), dir.size()) == 0;
  }
  DIR* d = watch >= 0 ? ::fdopendir(fd) : nullptr;
  if (d == nullptr) {
    ::close(fd);
    return false;
  }
  into.watch = watch;
  into.way_watched = plain;
  into.dev = st.st_dev;
  into.ino = st.st_ino;
  into.entries.clear();
  std::uint32_t order = 0;
  while (const dirent* e = ::readdir(d)) {
    const auto [it, added] =
        into.entries.try_emplace(upper_name(e->d_name), Entry{e->d_name, order, 1});
    if (!added) ++it->second.names;
    ++order;
  }
  ::closedir(d);
  ++listings_read_;
  into.valid = true;
  return true;
}

bool DirectoryListings::in_use(int watch) const {
  for (const Listing& l : listings_) {
    if (l.watch == watch) return true;
    for (const auto& [on_way, next] : l.way)
      if (on_way == watch) return true;
  }
  return false;
}

// A kept listing is checked by reading the host's reports: one call when the way to
// it is watched; otherwise a stat first says whether dir still leads to it.
DirectoryListings::Listing* DirectoryListings::listing_of(const std::string& dir) {
  Listing* l = nullptr;
  for (Listing& each : listings_)
    if (each.dir == dir) l = &each;
  const bool way_known = l != nullptr && l->valid && l->way_watched;
  struct stat st;
  if (!way_known && ::stat(dir.c_str(), &st) != 0) return nullptr;
  take_events();
  if (notify_fd_ < 0) return nullptr;
  if (l != nullptr && l->valid && (way_known || (l->dev == st.st_dev && l->ino == st.st_ino)))
    return l;
  if (way_known && ::stat(dir.c_str(), &st) != 0) return nullptr;
  if (l == nullptr) {
    if (!can_keep(dir)) return nullptr;
    if (listings_.size() >= kept_listings) {
      // Forgetting the oldest; its watches stay while another listing uses them.
      Listing old = std::move(listings_.front());
      listings_.erase(listings_.begin());
      if (old.watch >= 0 && !in_use(old.watch)) ::inotify_rm_watch(notify_fd_, old.watch);
      for (const auto& [on_way, next] : old.way)
        if (on_way >= 0 && on_way != old.watch && !in_use(on_way))
          ::inotify_rm_watch(notify_fd_, on_way);
    }
    listings_.push_back(Listing{});
    l = &listings_.back();
    l->dir = dir;
  }
  l->valid = false;
  if (!read_listing(dir, *l)) return nullptr;
  // The name may have passed to another directory since the stat above.
  if (l->dev != st.st_dev || l->ino != st.st_ino) {
    l->valid = false;
    return nullptr;
  }
  return l;
}

const DirectoryListings::Listing* DirectoryListings::kept(const std::string& dir) const {
  for (const Listing& l : listings_)
    if (l.dir == dir && l.valid) return &l;
  return nullptr;
}

bool DirectoryListings::kept_without(const std::string& dir, std::string_view name,
                                     std::string_view other) const {
  const Listing* l = kept(dir);
  return l != nullptr && l->entries.find(upper_name(name)) == l->entries.end() &&
         l->entries.find(upper_name(other)) == l->entries.end();
}

std::optional<std::string> DirectoryListings::first_match(const std::string& dir,
                                                          std::string_view name,
                                                          std::string_view other,
                                                          DirectoryIdentity* identity) {
  if (worth_watching(dir, 0) && watching()) {
    if (const Listing* l = listing_of(dir)) {
      if (identity != nullptr) *identity = DirectoryIdentity{true, l->dev, l->ino};
      const auto none = l->entries.end();
      const auto a = l->entries.find(upper_name(name));
      const auto b = same_ignoring_case(name, other) ? none : l->entries.find(upper_name(other));
      if (a == none && b == none) return std::nullopt;
      if (b == none) return a->second.host;
      if (a == none) return b->second.host;
      // Both spellings are there: the one the host lists first, if that is known.
      if (a->second.order != unknown_order && b->second.order != unknown_order)
        return (a->second.order < b->second.order ? a : b)->second.host;
    }
  }
  ++listings_read_;
  std::uint64_t entries = 0;
  auto found = first_match_listed(dir, name, other, &entries);
  worth_watching(dir, entries);
  return found;
}

}  // namespace platform::host_names
