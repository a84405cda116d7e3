// Functions 4Eh and 4Fh. The matches are taken from the host directory when the
// search starts, in the order the host lists them; the reserved first 21 bytes of
// the transfer area carry the search's number, as DOS keeps its own state there.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/dos.h"
#include "platform/host_names.h"
#include "platform/host_notes.h"

namespace platform {
namespace {

constexpr std::uint8_t attr_directory = 0x10;
constexpr std::uint8_t attr_archive = 0x20;
constexpr std::size_t live_searches = 8;

void dos_stamp(std::time_t t, std::uint16_t& time, std::uint16_t& date) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) {
    time = 0;
    date = (1 << 5) | 1;
    return;
  }
  if (year > 2107) year = 2107;
  time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// Numbered long names (frame_0001.tga ... frame_0120.tga) that a wildcard left out are
// what a name+N series lists: the series adds one to the last digits of the name, so it
// names them all when they share everything but that number, of one width, and the
// numbers run without a gap. The first name and the count, or nothing.
struct Series {
  std::string first;
  std::uint32_t count = 0;
};
std::optional<Series> numbered_series(std::vector<std::string> names) {
  if (names.size() < 2) return std::nullopt;
  std::sort(names.begin(), names.end());
  std::string prefix, suffix;
  std::size_t width = 0;
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    const std::size_t last = n.find_last_of("0123456789");
    // A blank would cut the series word in two; more than 18 digits would not be a count.
    if (last == std::string::npos || n.find_first_of(" \t") != std::string::npos)
      return std::nullopt;
    const std::size_t first = n.find_last_not_of("0123456789", last) + 1;  // npos + 1 == 0
    if (last + 1 - first > 18) return std::nullopt;
    const std::uint64_t number = std::stoull(n.substr(first, last + 1 - first));
    if (i == 0) {
      prefix = n.substr(0, first);
      suffix = n.substr(last + 1);
      width = last + 1 - first;
    } else if (n.compare(0, first, prefix) != 0 || n.substr(last + 1) != suffix ||
               last + 1 - first != width || number != previous + 1) {
      return std::nullopt;
    }
    previous = number;
  }
  return Series{names.front(), static_cast<std::uint32_t>(names.size())};
}

// A wildcard whose search could not show some of the files it stands for, as on a FAT
// volume without long names: how many, and how to pass them.
void note_left_out(const std::string& pattern, const std::vector<std::string>& names,
                   const std::string& example) {
  const auto count = static_cast<std::uint32_t>(names.size());
  std::string line = "'" + pattern + "' left out " + std::to_string(count) +
                     (count == 1 ? " file whose name" : " files whose names") +
                     " DOS cannot show (not an 8.3 name, or with blanks)";
  if (const auto series = numbered_series(names)) {
    // The series word keeps the directory as the wildcard had it.
    const std::size_t cut = pattern.find_last_of("/\\:");
    const std::string dir = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
    const std::string& program = host_note_program();
    line += "; they are one numbered series: `" + program + (program.empty() ? "" : " ") + dir +
            series->first + "+" + std::to_string(series->count) +
            "` converts them in one run (with the run's switches before the series)";
  } else if (!example.empty()) {
    line += "; name such a file itself, as in '" + example + "', or rename it";
  } else {
    line += "; rename such a file to pass it";
  }
  note_advice(line);
}

}  // namespace

// The transfer area can be set anywhere in a segment; like the PC's string moves,
// DOS fills it with the offset wrapping inside the segment.
void Dos::fill_dta(const SearchEntry& e, std::uint16_t id) {
  SearchRecord rec{};
  rec.reserved.drive = 3;  // C:
  rec.reserved.search_id = id;
  rec.result.attribute = e.attribute;
  rec.result.time = e.time;
  rec.result.date = e.date;
  rec.result.size = e.size;
  e.name.copy(rec.result.name, sizeof rec.result.name - 1);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&rec);
  for (std::size_t i = 0; i < sizeof rec; ++i)
    m_.mem.write8(dta_seg_, static_cast<std::uint16_t>(dta_off_ + i), bytes[i]);
}

void Dos::find_first(Regs& r) {
  const auto where = host_names::resolve_pattern(cwd_, read_path(r.ds, r.dx), kept_listings_);
  if (!where.path_found) return fail(r, dos_error::path_not_found);
  DIR* d = ::opendir(where.host_dir.c_str());
  if (d == nullptr) {
    // A directory the host will not list (no read permission) is not a thing DOS knew.
    const int err = errno;
    if (!dos_says_it(err))
      note_host_problem("cannot search", shown_name(cwd_, where.host_dir), err);
    return fail(r, dos_error::path_not_found);
  }
  Search s;
  s.id = next_search_id_++;
  if (next_search_id_ == 0) next_search_id_ = 1;
  std::vector<std::string> left_out;
  std::string example;
  while (const dirent* de = ::readdir(d)) {
    const auto name = host_names::short_name(de->d_name);
    if (!name) {
      // A file the pattern would take if DOS could show its name: the user is told.
      if ((r.cx & attr_directory) == 0 &&
          host_names::long_name_matches(de->d_name, where.pattern)) {
        std::string full = where.host_dir;
        if (full.back() != '/') full += '/';
        full += de->d_name;
        struct stat st;
        if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
          left_out.emplace_back(de->d_name);
          const std::string_view n = de->d_name;
          // The first name in byte order, so that the note does not change with the
          // order the host lists the folder in.
          if (n.find_first_of(" \t") == std::string_view::npos && (example.empty() || n < example))
            example = n;
        }
      }
      continue;
    }
    if (!host_names::matches_pattern(*name, where.pattern)) continue;
    std::string full = where.host_dir;
    if (full.back() != '/') full += '/';
    full += de->d_name;
    struct stat st;
    if (::stat(full.c_str(), &st) != 0) continue;
    SearchEntry e;
    if (S_ISDIR(st.st_mode)) {
      if ((r.cx & attr_directory) == 0) continue;
      e.attribute = attr_directory;
    } else if (S_ISREG(st.st_mode)) {
      e.attribute = attr_archive;
    } else {
      continue;
    }
    e.name = *name;
    e.size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(st.st_size);
    dos_stamp(st.st_mtime, e.time, e.date);
    s.entries.push_back(std::move(e));
  }
  ::closedir(d);
  if (!left_out.empty()) note_left_out(read_path(r.ds, r.dx), left_out, example);
  if (s.entries.empty()) return fail(r, dos_error::no_more_files);
  fill_dta(s.entries[0], s.id);
  s.next = 1;
  searches_.push_back(std::move(s));
  if (searches_.size() > live_searches) searches_.pop_front();
}

void Dos::find_next(Regs& r) {
  const std::uint16_t id = m_.mem.read16(
      dta_seg_, static_cast<std::uint16_t>(dta_off_ + offsetof(SearchReserved, search_id)));
  for (auto it = searches_.begin(); it != searches_.end(); ++it) {
    if (it->id != id) continue;
    if (it->next >= it->entries.size()) {
      searches_.erase(it);
      break;
    }
    fill_dta(it->entries[it->next++], id);
    return;
  }
  fail(r, dos_error::no_more_files);
}

}  // namespace platform
