// Listings of host directories kept between DOS calls. A name that is not found
// under its own spelling has to be looked for among every entry of its directory,
// in case it exists under another case; a program writing one output per source
// into a directory of two thousand files would list that directory twice per file.
// A listing is kept only while the host can tell us of every change to the
// directory (inotify on a local file system); each change it reports is applied or
// drops the listing, so an answer is always what a fresh listing would give.
// The folders on the way to the directory are watched too, for a change of the next
// name on the way: while none comes, the directory's name still leads to the listed
// directory, and a question costs one host call (reading the reports), not two. Where
// the way holds a link, or a folder the host will not watch, each question also asks
// the host what the name leads to (a stat), as it must then. What no report tells is
// a file system mounted over the directory or a folder on its way while the listing
// is kept, or a folder on the way whose permissions change: the listing goes on
// answering for the directory it was read from (the host still decides every open,
// create and rename there).
// A watch is not free: the host retires an instance that held watches only after a
// grace period (3 to 25 ms on a busy machine), and a close or the process's exit
// waits for it. So the instance is handed to a child process when the listings go,
// which waits instead (see retire_without_waiting), and a directory is still read
// afresh until the entries read from it are worth that child and the watches.
// Internal to platform/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::host_names {

// The same answer read straight from the host, every time; entries_read (when
// given) grows by the entries read.
std::optional<std::string> first_match_listed(const std::string& dir, std::string_view name,
                                              std::string_view other,
                                              std::uint64_t* entries_read = nullptr);

// A directory's device and inode, when known.
struct DirectoryIdentity {
  bool known = false;
  std::uint64_t dev = 0, ino = 0;
};

class DirectoryListings {
 public:
  // A directory is watched once this many of its entries have been read: on ext4 a
  // listing costs about 0.4 microseconds an entry, and watching about 0.3 ms (the
  // watches on the way, 50 microseconds, and forking the child process that retires
  // them, 150 to 250), so this is about where the listings have cost what a watch
  // will. (At 1,024 the 20-file PCX batch began to watch for its last two names and
  // took 1.5% longer.)
  static constexpr std::uint64_t default_entries_before_watching = 1536;
  explicit DirectoryListings(
      std::uint64_t entries_before_watching = default_entries_before_watching)
      : entries_before_watching_(entries_before_watching) {}
  ~DirectoryListings();
  DirectoryListings(const DirectoryListings&) = delete;
  DirectoryListings& operator=(const DirectoryListings&) = delete;

  // The first entry of dir, in the order the host lists them, that is name or
  // other regardless of case; nothing when there is none or dir cannot be listed.
  // When the answer came from a kept listing, identity (if given) is set to the
  // directory dir leads to, which needs no stat then.
  std::optional<std::string> first_match(const std::string& dir, std::string_view name,
                                         std::string_view other,
                                         DirectoryIdentity* identity = nullptr);

  // Without a host call, from what the host last reported: true when a kept listing
  // of dir lacks both names, so that first_match will very likely say so too (and
  // looking for the exact spelling first would cost a call for nothing).
  bool kept_without(const std::string& dir, std::string_view name, std::string_view other) const;

  // Whether listings of dir can be kept: its file system reports every change.
  static bool can_keep(const std::string& dir);
  // For tests: how many times a directory has been read from the host.
  std::uint64_t listings_read() const { return listings_read_; }

 private:
  static constexpr std::uint32_t unknown_order = 0xFFFFFFFF;
  struct Entry {
    std::string host;     // the first entry under this upper-case name
    std::uint32_t order;  // its place in the host's order, or unknown_order
    std::uint32_t names;  // how many entries have this upper-case name
  };
  struct Listing {
    std::string dir;
    std::uint64_t dev = 0, ino = 0;
    int watch = -1;
    // The folders from the root down to dir's parent, each watch with the name that
    // comes next on the way; set when every one is watched and dir holds no link, so
    // that no change to the way can go unreported.
    std::vector<std::pair<int, std::string>> way;
    bool way_watched = false;
    bool valid = false;
    std::unordered_map<std::string, Entry> entries;  // by upper-case name
  };

  bool worth_watching(const std::string& dir, std::uint64_t more_entries_read);
  bool watching();
  void stop_watching();
  void take_events();
  void apply(int watch, std::uint32_t mask, std::string_view name);
  Listing* listing_of(const std::string& dir);
  const Listing* kept(const std::string& dir) const;
  bool read_listing(const std::string& dir, Listing& into);
  bool watch_the_way(const std::string& dir, Listing& into);
  bool in_use(int watch) const;

  std::uint64_t entries_before_watching_;
  int notify_fd_ = -2;  // -2: not opened yet; -1: the host cannot tell us
  std::vector<Listing> listings_;
  std::vector<std::pair<std::string, std::uint64_t>> entries_read_;  // by directory, unwatched
  std::uint64_t listings_read_ = 0;
};

}  // namespace platform::host_names
