// Listings of host directories kept between DOS calls. A name that is not found
// under its own spelling has to be looked for among every entry of its directory,
// in case it exists under another case; a program writing one output per source
// into a directory of two thousand files would list that directory twice per file.
// A listing is kept only while the host can tell us of every change to the
// directory (inotify on a local file system); each change it reports is applied or
// drops the listing, so an answer is always what a fresh listing would give.
// A watch is not free: closing it, at the latest when the process ends, waits for the
// host (milliseconds on a busy machine). So a directory is read afresh each time
// until the entries read from it add up to more than that wait is worth.
// Internal to platform/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::host_names {

// The same answer read straight from the host, every time; entries_read (when
// given) grows by the entries read.
std::optional<std::string> first_match_listed(const std::string& dir, std::string_view name,
                                              std::string_view other,
                                              std::uint64_t* entries_read = nullptr);

class DirectoryListings {
 public:
  // A directory is watched once this many of its entries have been read: on ext4 a
  // listing costs about 0.4 microseconds an entry, and a watch about 0.6 ms when it
  // is closed, so this is where the listings have cost what the watch will.
  static constexpr std::uint64_t default_entries_before_watching = 1536;
  explicit DirectoryListings(
      std::uint64_t entries_before_watching = default_entries_before_watching)
      : entries_before_watching_(entries_before_watching) {}
  ~DirectoryListings();
  DirectoryListings(const DirectoryListings&) = delete;
  DirectoryListings& operator=(const DirectoryListings&) = delete;

  // The first entry of dir, in the order the host lists them, that is name or
  // other regardless of case; nothing when there is none or dir cannot be listed.
  std::optional<std::string> first_match(const std::string& dir, std::string_view name,
                                         std::string_view other);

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
    bool valid = false;
    std::unordered_map<std::string, Entry> entries;  // by upper-case name
  };

  bool worth_watching(const std::string& dir, std::uint64_t more_entries_read);
  bool watching();
  void stop_watching();
  void take_events();
  void apply(int watch, std::uint32_t mask, std::string_view name);
  Listing* listing_of(const std::string& dir);
  bool read_listing(const std::string& dir, Listing& into);

  std::uint64_t entries_before_watching_;
  int notify_fd_ = -2;  // -2: not opened yet; -1: the host cannot tell us
  std::vector<Listing> listings_;
  std::vector<std::pair<std::string, std::uint64_t>> entries_read_;  // by directory, unwatched
  std::uint64_t listings_read_ = 0;
};

}  // namespace platform::host_names
