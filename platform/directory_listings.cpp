#include "platform/directory_listings.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

namespace platform::host_names {
namespace {

constexpr std::size_t kept_listings = 16;
constexpr std::uint32_t watched_changes = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                          IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t watch_gone = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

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
  if (notify_fd_ >= 0) ::close(notify_fd_);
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
  if (notify_fd_ >= 0) ::close(notify_fd_);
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
      if (it == l.entries.end())
        l.entries.emplace(key, Entry{std::string(name), unknown_order, 1});
      else
        l.valid = false;
    } else if ((mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && it != l.entries.end()) {
      if (it->second.names == 1 && it->second.host == name)
        l.entries.erase(it);
      else
        l.valid = false;
    }
  }
}

// The directory is opened once and watched, listed and identified through that one
// descriptor, so the listing and the reports are of the same directory even if
// another takes its name meanwhile.
bool DirectoryListings::read_listing(const std::string& dir, Listing& into) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int watch =
      ::fstat(fd, &st) == 0 ? ::inotify_add_watch(notify_fd_, self.c_str(), watched_changes) : -1;
  DIR* d = watch >= 0 ? ::fdopendir(fd) : nullptr;
  if (d == nullptr) {
    ::close(fd);
    return false;
  }
  into.watch = watch;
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

DirectoryListings::Listing* DirectoryListings::listing_of(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return nullptr;
  take_events();
  if (notify_fd_ < 0) return nullptr;
  Listing* l = nullptr;
  for (Listing& each : listings_)
    if (each.dir == dir) l = &each;
  if (l != nullptr && l->valid && l->dev == st.st_dev && l->ino == st.st_ino) return l;
  if (l == nullptr) {
    if (!can_keep(dir)) return nullptr;
    if (listings_.size() >= kept_listings) {
      // Forgetting the oldest; its watch stays while another listing shares it.
      const Listing& old = listings_.front();
      bool shared = false;
      for (std::size_t i = 1; i < listings_.size(); ++i) shared |= listings_[i].watch == old.watch;
      if (old.watch >= 0 && !shared) ::inotify_rm_watch(notify_fd_, old.watch);
      listings_.erase(listings_.begin());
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

std::optional<std::string> DirectoryListings::first_match(const std::string& dir,
                                                          std::string_view name,
                                                          std::string_view other) {
  if (worth_watching(dir, 0) && watching()) {
    if (const Listing* l = listing_of(dir)) {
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
