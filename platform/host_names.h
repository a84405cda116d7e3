// DOS names on a host file system: DOS names are case-insensitive and take '\' or
// '/' as separators; a drive prefix means the current drive. Each component is found
// in its host directory regardless of case; a name that exists under another case is
// that file, otherwise the name is used as given. Directory search sees only host
// entries that are valid 8.3 names, as on a FAT volume without long names.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::host_names {

class DirectoryListings;

struct ResolvedPath {
  bool path_found = false;  // false: a directory on the way does not exist
  std::string host;
  // What resolving learnt of the host name itself, so that the caller need not ask
  // again: found, with its stat; not there under any case; or not asked (a name
  // found under another case, "." or "..", or no name at all).
  enum class Known { found, absent, unknown } known = Known::unknown;
  struct stat st {};  // when found: of the file itself, or where its link leads
  bool link = false;  // when found: the name is a symbolic link
  // The directory holding the name, when a kept listing answered for it.
  bool dir_known = false;
  std::uint64_t dir_dev = 0, dir_ino = 0;
};

// With listings, directories read to find a name under another case are kept there
// for the next call; the answer is the same either way.
ResolvedPath resolve(const std::string& cwd, std::string_view dos_path,
                     DirectoryListings* listings = nullptr);

// The host name that resolve gives when every component of dos_path is there as
// spelled: the first thing to try where the host's answer tells whether it is (an
// open). Nothing for a path without components.
std::optional<std::string> as_spelled(const std::string& cwd, std::string_view dos_path);

// A search pattern split into its directory (resolved) and its last component.
struct ResolvedPattern {
  bool path_found = false;
  std::string host_dir;
  std::string pattern;
};

ResolvedPattern resolve_pattern(const std::string& cwd, std::string_view dos_pattern,
                                DirectoryListings* listings = nullptr);

// The upper-case 8.3 form of a host entry name, or nothing when DOS could not see it.
std::optional<std::string> short_name(std::string_view host_name);

// DOS wildcard matching on the 11-character name and extension form: '*' fills the
// rest of its part with '?', '?' matches any character or the padding.
bool matches_pattern(std::string_view upper_name, std::string_view pattern);

// Whether a host name that is no 8.3 name would match the pattern if DOS could show
// it: the name split at its last '.', each part matched as the pattern's part ('*'
// takes the rest of the part, '?' one character or none), case ignored.
bool long_name_matches(std::string_view host_name, std::string_view pattern);

}  // namespace platform::host_names
