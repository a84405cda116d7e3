#include "platform/host_names.h"

#include <sys/stat.h>

#include <array>
#include <vector>

#include "platform/directory_listings.h"

namespace platform::host_names {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// DOS reads "NAME." as NAME with an empty extension; that is how a DOS user names a
// file without extension where a program would add one.
std::string_view dos_form(std::string_view name) {
  if (name.size() > 1 && name.find('.') == name.size() - 1) name.remove_suffix(1);
  return name;
}

// The host entry of dir that is name in some case: the exact spelling first, then
// the first entry the host lists that differs only in case. Where the answer came
// from an exact spelling, `known` and `st` tell what its stat gave (out->link: it
// is a link, and st is of where it leads). A name that a kept listing of dir lacks
// is asked of the listing first: one host call says it is not there under any
// case, where a stat would say only that the exact spelling is not.
std::optional<std::string> lookup(const std::string& dir, std::string_view name,
                                  DirectoryListings* listings, ResolvedPath* out = nullptr) {
  if (out != nullptr) out->known = ResolvedPath::Known::unknown;
  if (name == "." || name == "..") return std::string(name);
  const std::string_view plain = dos_form(name);
  DirectoryIdentity identity;
  const auto listed = [&]() {
    auto found = listings != nullptr ? listings->first_match(dir, name, plain, &identity)
                                     : first_match_listed(dir, name, plain);
    if (out != nullptr) {
      if (!found) out->known = ResolvedPath::Known::absent;
      out->dir_known = identity.known;
      out->dir_dev = identity.dev;
      out->dir_ino = identity.ino;
    }
    return found;
  };
  if (listings != nullptr && listings->kept_without(dir, name, plain)) return listed();
  const auto exact = [&](std::string_view spelling) {
    struct stat st;
    const std::string path = join(dir, spelling);
    if (::lstat(path.c_str(), &st) != 0) return false;
    const bool link = S_ISLNK(st.st_mode);
    // A link that leads nowhere is no file of that name: looked for as before.
    if (link && ::stat(path.c_str(), &st) != 0) return false;
    if (out != nullptr) {
      out->known = ResolvedPath::Known::found;
      out->st = st;
      out->link = link;
    }
    return true;
  };
  if (exact(name)) return std::string(name);
  if (plain != name && exact(plain)) return std::string(plain);
  return listed();
}

struct Split {
  bool absolute = false;
  std::vector<std::string_view> parts;
};

Split split(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z'))
    path.remove_prefix(2);
  Split s;
  s.absolute = !path.empty() && (path[0] == '\\' || path[0] == '/');
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      if (i > start) s.parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return s;
}

// Walks every directory component; false when one is missing or not a directory.
bool walk_directories(const std::string& cwd, const Split& s, std::size_t count, std::string& dir,
                      DirectoryListings* listings) {
  dir = s.absolute ? std::string("/") : (cwd.empty() ? std::string(".") : cwd);
  for (std::size_t i = 0; i < count; ++i) {
    const auto found = lookup(dir, s.parts[i], listings);
    if (!found) return false;
    dir = join(dir, *found);
    if (!is_directory(dir)) return false;
  }
  return true;
}

// A name or extension as the 11-byte template of a directory entry.
std::array<char, 11> fcb_form(std::string_view name) {
  std::array<char, 11> out;
  out.fill(' ');
  std::size_t i = 0;
  auto part = [&](std::size_t first, std::size_t width) {
    std::size_t pos = 0;
    while (i < name.size() && name[i] != '.') {
      if (name[i] == '*') {
        while (pos < width) out[first + pos++] = '?';
      } else if (pos < width) {
        out[first + pos++] = upper(name[i]);
      }
      ++i;
    }
  };
  part(0, 8);
  if (i < name.size() && name[i] == '.') {
    ++i;
    part(8, 3);
  }
  return out;
}

bool short_name_char(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  constexpr std::string_view extra = "!#$%&'()-@^_`{}~";
  return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

ResolvedPath resolve(const std::string& cwd, std::string_view dos_path,
                     DirectoryListings* listings) {
  const Split s = split(dos_path);
  ResolvedPath out;
  std::string dir;
  if (s.parts.empty()) {
    out.path_found = walk_directories(cwd, s, 0, dir, listings);
    out.host = dir;
    return out;
  }
  if (!walk_directories(cwd, s, s.parts.size() - 1, dir, listings)) return out;
  out.path_found = true;
  const std::string_view last = s.parts.back();
  const auto found = lookup(dir, last, listings, &out);
  out.host = join(dir, found ? std::string_view(*found) : dos_form(last));
  return out;
}

std::optional<std::string> as_spelled(const std::string& cwd, std::string_view dos_path) {
  const Split s = split(dos_path);
  if (s.parts.empty()) return std::nullopt;
  std::string host = s.absolute ? std::string("/") : (cwd.empty() ? std::string(".") : cwd);
  for (const std::string_view part : s.parts) host = join(host, part);
  return host;
}

ResolvedPattern resolve_pattern(const std::string& cwd, std::string_view dos_pattern,
                                DirectoryListings* listings) {
  Split s = split(dos_pattern);
  ResolvedPattern out;
  const bool trailing_separator =
      !dos_pattern.empty() && (dos_pattern.back() == '\\' || dos_pattern.back() == '/');
  if (!s.parts.empty() && !trailing_separator) {
    out.pattern = std::string(s.parts.back());
    s.parts.pop_back();
  }
  out.path_found = walk_directories(cwd, s, s.parts.size(), out.host_dir, listings);
  return out;
}

std::optional<std::string> short_name(std::string_view host_name) {
  const std::size_t dot = host_name.find('.');
  const std::string_view base = host_name.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : host_name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return std::nullopt;
  if (dot != std::string_view::npos && ext.empty()) return std::nullopt;
  for (char c : base)
    if (!short_name_char(static_cast<unsigned char>(c))) return std::nullopt;
  for (char c : ext)
    if (!short_name_char(static_cast<unsigned char>(c))) return std::nullopt;
  std::string out;
  for (char c : host_name) out += upper(c);
  return out;
}

bool matches_pattern(std::string_view upper_name, std::string_view pattern) {
  const auto want = fcb_form(pattern);
  const auto have = fcb_form(upper_name);
  for (std::size_t i = 0; i < want.size(); ++i)
    if (want[i] != '?' && want[i] != have[i]) return false;
  return true;
}

namespace {

// One part of a pattern against one part of a long name: '*' takes whatever is left,
// '?' one character or none.
bool part_matches(std::string_view pattern, std::string_view text) {
  std::size_t t = 0;
  for (const char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (t < text.size()) ++t;
      continue;
    }
    if (t >= text.size() || upper(p) != upper(text[t])) return false;
    ++t;
  }
  return t == text.size();
}

}  // namespace

bool long_name_matches(std::string_view host_name, std::string_view pattern) {
  const std::size_t cut = pattern.find('.');
  const std::string_view want_base = pattern.substr(0, cut);
  const std::string_view want_ext =
      cut == std::string_view::npos ? std::string_view() : pattern.substr(cut + 1);
  const std::size_t dot = host_name.rfind('.');
  // A leading dot hides a file on the host; it is no name a pattern stands for.
  if (host_name.starts_with(".")) return false;
  const std::string_view base = host_name.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : host_name.substr(dot + 1);
  return part_matches(want_base, base) && part_matches(want_ext, ext);
}

}  // namespace platform::host_names
