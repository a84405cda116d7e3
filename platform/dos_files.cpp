// Functions 3Ch to 42h: DOS handles over host file descriptors. Handles 0 to 4 are
// the console and the two character devices every program inherits.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "platform/dos.h"
#include "platform/host_names.h"
#include "platform/host_notes.h"
#include "platform/pending_outputs.h"

namespace platform {
namespace {

std::uint16_t open_error(int err) {
  switch (err) {
    case ENOENT:
      return dos_error::file_not_found;
    case ENOTDIR:
      return dos_error::path_not_found;
    case EMFILE:
    case ENFILE:
      return dos_error::too_many_open_files;
    default:
      return dos_error::access_denied;
  }
}

// The host's reason on standard error, where DOS's error number cannot carry it.
void note_unless_dos_says_it(const char* action, const std::string& cwd, const std::string& host,
                             int err) {
  if (!dos_says_it(err)) note_host_problem(action, shown_name(cwd, host), err);
}

std::uint16_t transfer_error(int err, bool reading) {
  if (err == EIO) return reading ? dos_error::read_fault : dos_error::write_fault;
  return dos_error::access_denied;
}

// Large enough that a 320x200 true-colour source takes two host reads, small enough
// that twenty open handles cost nothing worth counting.
constexpr std::uint32_t read_ahead_size = 64 * 1024;

// An output's bytes go to the host in blocks of this many, each at an offset that is a
// multiple of it, and the rest at its close. The programs write a picture in pieces of
// 65,520 bytes (whole paragraphs of a far block); handed on as they come, each piece
// starts and ends inside a page of the host's cache, which then keeps the file in
// small pages, where whole blocks at their boundaries go into large ones: the pieces
// cost the host half as much again as 64 KB writes (measured on ext4). Nobody reads an
// output before its close (it has no name yet, or a temporary one), so holding its
// bytes until then changes nothing anyone sees; the run's peak memory grows by one
// block.
constexpr std::size_t held_size = std::size_t{1} << 18;

ssize_t read_retrying(int fd, std::uint8_t* to, std::size_t count) {
  ssize_t n;
  do n = ::read(fd, to, count);
  while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

int Dos::new_handle() const {
  for (std::size_t i = 0; i < handles_.size(); ++i)
    if (handles_[i].kind == Kind::closed) return static_cast<int>(i);
  return -1;
}

Dos::Handle* Dos::handle(std::uint16_t h) {
  if (h >= handles_.size() || handles_[h].kind == Kind::closed) return nullptr;
  return &handles_[h];
}

namespace {

// The file a new output really replaces: a symbolic link is followed to where it
// points (a relative link from its own folder), so that the rename replaces that file
// and the link stays. True when something is there, with its lstat; false with errno
// set otherwise (ENOENT: nothing there, the output is new).
bool follow_links(std::string& path, struct stat& st) {
  for (int hop = 0; hop < 40; ++hop) {
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISLNK(st.st_mode)) return true;
    std::vector<char> to(PATH_MAX);
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) {
      errno = n < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    std::string next(to.data(), static_cast<std::size_t>(n));
    if (next[0] != '/') {
      const std::size_t slash = path.find_last_of('/');
      if (slash != std::string::npos) next.insert(0, path, 0, slash + 1);
    }
    path = std::move(next);
  }
  errno = ELOOP;
  return false;
}

// A name beside the output that no DOS search lists (it starts with a '.' and holds
// several), that says which program wrote it and which process, and that fits a
// host name: ".a.tga.zorvel-4711.tmp", with a number after the process id when a file
// of that name is already there.
std::string temporary_name(const std::string& target, unsigned pid, unsigned serial) {
  const std::size_t slash = target.find_last_of('/');
  const std::size_t at = slash == std::string::npos ? 0 : slash + 1;
  std::string tail = ".";
  tail += pending_outputs::program();
  tail += '-';
  tail += std::to_string(pid);
  if (serial != 0) {
    tail += '-';
    tail += std::to_string(serial);
  }
  tail += ".tmp";
  std::string base = target.substr(at);
  constexpr std::size_t longest = 255;
  if (1 + base.size() + tail.size() > longest) base.resize(longest - 1 - tail.size());
  return target.substr(0, at) + "." + base + tail;
}

}  // namespace

// An output appears whole or not at all: the program's writes go to a temporary file
// in the output's folder, created afresh (never through a file or link that is there
// already), and the close renames it over the earlier file (see commit_output). Until
// then an earlier file of the name is untouched; a failure or an interrupt removes the
// temporary file and leaves it so. What the host would have refused when the file was
// cut in place is refused as before: a directory, or an earlier file that may not be
// written. A device or pipe under the name is written in place, as before: a rename
// would replace the device.
void Dos::create(Regs& r) {
  const auto path = host_names::resolve(cwd_, read_path(r.ds, r.dx), kept_listings_);
  if (!path.path_found) return fail(r, dos_error::path_not_found);
  const int h = new_handle();
  if (h < 0) return fail(r, dos_error::too_many_open_files);
  // A directory of that name is refused by the host's open itself (EISDIR); the
  // stat resolving took says so beforehand when it found the name.
  if (path.known == host_names::ResolvedPath::Known::found && S_ISDIR(path.st.st_mode)) {
    note_unless_dos_says_it("cannot create", cwd_, path.host, EISDIR);
    return fail(r, dos_error::access_denied);
  }
  std::string target = path.host;
  struct stat old {};
  bool exists = false;
  // Resolving's look at the name itself stands for the first step of following it.
  if (path.known == host_names::ResolvedPath::Known::found && !path.link) {
    old = path.st;
    exists = true;
  } else if (path.known != host_names::ResolvedPath::Known::absent) {
    exists = follow_links(target, old);
    if (!exists && errno != ENOENT) {
      const int err = errno;
      note_unless_dos_says_it("cannot create", cwd_, path.host, err);
      return fail(r, open_error(err));
    }
  }
  if (exists && S_ISDIR(old.st_mode)) {
    note_unless_dos_says_it("cannot create", cwd_, path.host, EISDIR);
    return fail(r, dos_error::access_denied);
  }
  if (exists && !S_ISREG(old.st_mode)) return create_in_place(r, h, path.host);
  // The owner's write bit answers for the owner (and root writes anything); anyone
  // else asks the host, which knows the groups and access lists.
  const bool owner_may_write =
      host_.euid == 0 || (old.st_uid == host_.euid && (old.st_mode & S_IWUSR));
  if (exists && !owner_may_write && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    const int err = errno;
    note_unless_dos_says_it("cannot create", cwd_, path.host, err);
    return fail(r, open_error(err));
  }
  const unsigned mode = exists ? old.st_mode & 07777u : 0666u;
  const std::string shown = shown_name(cwd_, path.host);
  std::string temporary;
  int slot = -1;
  int fd = exists ? -1 : create_unnamed(target, shown, slot);
  const bool unnamed = fd >= 0;
  for (unsigned tries = 0; fd < 0 && tries < 100; ++tries) {
    temporary = temporary_name(target, host_.pid, temp_serial_);
    slot = pending_outputs::reserve(temporary, shown);
    fd = ::open(temporary.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode & 0777u);
    if (fd >= 0) break;
    const int err = errno;
    pending_outputs::release(slot);
    errno = err;
    if (err != EEXIST) break;
    ++temp_serial_;
  }
  if (fd < 0) {
    const int err = errno;
    note_unless_dos_says_it("cannot create", cwd_, path.host, err);
    return fail(r, open_error(err));
  }
  if (!unnamed) pending_outputs::created(slot);
  // The replaced file's owner and permission bits go over to the new one, where the
  // host allows (only root may give a file away); the owner first, since a change of
  // owner clears the set-id bits.
  if (exists && (old.st_uid != host_.euid || old.st_gid != host_.egid))
    (void)::fchown(fd, old.st_uid, old.st_gid);
  if (exists && ((mode & ~host_.umask) != mode || (mode & 07000u) != 0))
    (void)::fchmod(fd, static_cast<mode_t>(mode));
  struct stat made {};
  made.st_mode = S_IFREG;  // the descriptor's file is new: nothing else reads it ahead
  take_host_file(h, fd, made);
  Handle& to = handles_[static_cast<std::size_t>(h)];
  to.output = true;
  to.unnamed = unnamed;
  to.pending_slot = slot;
  to.temporary = std::move(temporary);
  to.named = path.host;
  to.target = std::move(target);
  r.ax = static_cast<std::uint16_t>(h);
}

// A new output as a file of no name in the output's folder: nothing of it is left if
// the run is stopped, even by SIGKILL, and its close gives it its name by a link
// (link_unnamed) where a temporary name would cost a directory entry made, renamed
// and removed. -1 where the host has no such files (no /proc to link them from, an old
// kernel, a file system without them) or refused this one: the named way follows, and
// reports what the host says of it.
int Dos::create_unnamed(const std::string& target, const std::string& shown, int& slot) {
#ifdef O_TMPFILE
  if (unnamed_ == Unnamed::unknown)
    unnamed_ = ::access("/proc/self/fd", X_OK) == 0 ? Unnamed::yes : Unnamed::no;
  if (unnamed_ == Unnamed::no) return -1;
  const std::size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : target.substr(0, slash);
  slot = pending_outputs::reserve("", shown);
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    pending_outputs::release(slot);
    slot = -1;
    // An old kernel opens the folder itself (EISDIR); a file system without unnamed
    // files says so: not worth asking again this run.
    if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) unnamed_ = Unnamed::no;
    return -1;
  }
  pending_outputs::created(slot, fd);
  return fd;
#else
  (void)target;
  (void)shown;
  (void)slot;
  return -1;
#endif
}

// Truncated and written where it is: for what a rename cannot stand in for.
void Dos::create_in_place(Regs& r, int h, const std::string& host) {
  const int fd = ::open(host.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    note_unless_dos_says_it("cannot create", cwd_, host, err);
    return fail(r, open_error(err));
  }
  struct stat made;
  if (::fstat(fd, &made) != 0) made = {};
  take_host_file(h, fd, made);
  r.ax = static_cast<std::uint16_t>(h);
}

// The close of an output: its temporary file takes the output's name. False when the
// close or the rename failed; the temporary file is then gone and the earlier file is
// as it was.
bool Dos::commit_output(Handle& h) {
  if (h.abandoned) {
    ::close(h.fd);
    return true;
  }
  if (!flush_held(h)) {
    const int err = errno;
    ::close(h.fd);
    note_unless_disk_full(h, err);
    discard_output(h);
    return false;
  }
  if (::close(h.fd) != 0 && errno != EINTR) {
    const int err = errno;
    note_host_problem("cannot write", shown_name(cwd_, h.named), err);
    discard_output(h);
    return false;
  }
  pending_outputs::committing(h.pending_slot);
  if (::rename(h.temporary.c_str(), h.target.c_str()) != 0) {
    const int err = errno;
    note_host_problem("cannot replace", shown_name(cwd_, h.named), err);
    discard_output(h);
    return false;
  }
  pending_outputs::release(h.pending_slot);
  h.pending_slot = -1;
  return true;
}

// The close of a new output written unnamed: a link gives it its name. The link needs
// the descriptor, so the close comes after it; on the file systems that have unnamed
// files a close writes nothing the writes had not (none has a step that flushes at the
// close), so the name is still taken only once the last write succeeded, and a link
// never replaces a file. Should the close fail all the same, the name goes again. A
// file that took the name while the output was written is replaced as any earlier
// file is: the output takes a temporary name, and the close renames it over.
bool Dos::link_unnamed(Handle& h) {
  if (!flush_held(h)) {
    const int err = errno;
    ::close(h.fd);
    note_unless_disk_full(h, err);
    pending_outputs::release(h.pending_slot);
    h.pending_slot = -1;
    return false;
  }
  pending_outputs::committing(h.pending_slot);
  const std::string from = "/proc/self/fd/" + std::to_string(h.fd);
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, h.target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    int err = errno;
    if (err == EEXIST) {
      if (name_unnamed(h, from)) return commit_output(h);
      err = errno;
    }
    note_host_problem("cannot create", shown_name(cwd_, h.named), err);
    ::close(h.fd);
    pending_outputs::release(h.pending_slot);
    h.pending_slot = -1;
    return false;
  }
  pending_outputs::release(h.pending_slot);
  h.pending_slot = -1;
  if (::close(h.fd) != 0 && errno != EINTR) {
    const int err = errno;
    note_host_problem("cannot write", shown_name(cwd_, h.named), err);
    ::unlink(h.target.c_str());
    return false;
  }
  return true;
}

// An unnamed output given a temporary name beside its target, exclusively as at a
// create (a link never replaces a file; another number on a clash). False with errno
// set when the host refused; the output is still unnamed then.
bool Dos::name_unnamed(Handle& h, const std::string& from) {
  const std::string shown = shown_name(cwd_, h.named);
  for (unsigned tries = 0; tries < 100; ++tries) {
    std::string temporary = temporary_name(h.target, host_.pid, temp_serial_);
    const int slot = pending_outputs::reserve(temporary, shown);
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      // The unnamed slot goes first: while both stood, an interrupt would name the
      // output twice (the link makes the unnamed file look linked until the temporary
      // name is removed). A signal meanwhile waits for created(), as the new slot is
      // still reserved.
      pending_outputs::release(h.pending_slot);
      pending_outputs::created(slot);
      h.pending_slot = slot;
      h.temporary = std::move(temporary);
      h.unnamed = false;
      return true;
    }
    const int err = errno;
    pending_outputs::release(slot);
    errno = err;
    if (err != EEXIST) return false;
    ++temp_serial_;
  }
  return false;
}

// An output given up: its temporary file is removed (an unnamed one goes with its
// descriptor); the descriptor, if still open, stays so until the handle is closed.
void Dos::discard_output(Handle& h) {
  drop_held(h);
  if (!h.abandoned && !h.unnamed) ::unlink(h.temporary.c_str());
  pending_outputs::release(h.pending_slot);
  h.pending_slot = -1;
  h.abandoned = true;
}

// Takes an output's bytes: held while fewer than a block have come, else handed to the
// host as whole blocks (what is held, then the first of these bytes) with the rest
// held. Gives how many of these bytes were taken. A full disk met on the way shows as a
// short count (err ENOSPC or EFBIG), as it did when every piece went straight to the
// host, only perhaps a write later: the program gives the output up either way; any
// other refusal leaves err set.
std::size_t Dos::write_held(Handle& h, std::span<const std::uint8_t> bytes, int& err) {
  if (bytes.empty()) return 0;  // a full emulated disk takes nothing
  const std::size_t total = h.held_len + bytes.size();
  const std::size_t whole = total / held_size * held_size;
  std::size_t taken = 0;  // of the held bytes and then these
  while (taken < whole) {
    iovec parts[2];
    int count = 0;
    if (taken < h.held_len) parts[count++] = {h.held.get() + taken, h.held_len - taken};
    const std::size_t from = taken > h.held_len ? taken - h.held_len : 0;
    parts[count++] = {const_cast<std::uint8_t*>(bytes.data() + from), whole - h.held_len - from};
    const ssize_t n = ::writev(h.fd, parts, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n == 0 ? ENOSPC : errno;
      // What the host took of these bytes; the held ones it did not take go with the
      // output, which the program now gives up.
      const std::size_t put = taken > h.held_len ? taken - h.held_len : 0;
      h.held_len = 0;
      return put;
    }
    taken += static_cast<std::size_t>(n);
    h.host_pos += n;
  }
  const std::size_t rest = total - whole;
  if (rest > 0 && !h.held) {
    h.held = spare_held_ ? std::move(spare_held_)
                         : std::make_unique_for_overwrite<std::uint8_t[]>(held_size);
  }
  if (whole == 0) {
    std::memcpy(h.held.get() + h.held_len, bytes.data(), bytes.size());
  } else if (rest > 0) {
    std::memcpy(h.held.get(), bytes.data() + bytes.size() - rest, rest);
  }
  h.held_len = static_cast<std::uint32_t>(rest);
  return bytes.size();
}

// Hands the host an output's held bytes, at the close or before anything that needs
// the file as the program wrote it (a seek, a read, a new end). False with errno set
// when the host did not take them all; they are dropped either way.
bool Dos::flush_held(Handle& h) {
  std::size_t put = 0;
  bool ok = true;
  while (put < h.held_len) {
    const ssize_t n = ::write(h.fd, h.held.get() + put, h.held_len - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      ok = false;
      break;
    }
    put += static_cast<std::size_t>(n);
    h.host_pos += n;
  }
  h.held_len = 0;
  return ok;
}

// A close that failed handing over the held bytes: a full disk is what the program
// says itself, as it did when a write came back short; anything else the host says.
void Dos::note_unless_disk_full(const Handle& h, int err) {
  if (err != ENOSPC && err != EFBIG)
    note_host_problem("cannot write", shown_name(cwd_, h.named), err);
}

// An output done with: its buffer serves the next one.
void Dos::drop_held(Handle& h) {
  h.held_len = 0;
  if (h.held && !spare_held_) spare_held_ = std::move(h.held);
  h.held.reset();
}

void Dos::take_host_file(int h, int fd, const struct stat& st) {
  Handle& to = handles_[static_cast<std::size_t>(h)];
  to = Handle{};
  to.kind = Kind::host;
  to.fd = fd;
  to.regular = S_ISREG(st.st_mode);
  to.dev = st.st_dev;
  to.ino = st.st_ino;
}

// Gives the descriptor back the program's position and forgets the bytes read ahead.
void Dos::drop_read_ahead(Handle& h) {
  if (h.ahead_len == 0) return;
  const std::int64_t pos = h.host_pos - (h.ahead_len - h.ahead_at);
  // A regular file and an offset inside what was read: the host cannot refuse it.
  if (::lseek(h.fd, static_cast<off_t>(pos), SEEK_SET) >= 0) h.host_pos = pos;
  h.ahead_len = h.ahead_at = 0;
  h.ahead_to_end = false;
}

void Dos::drop_read_ahead_of(std::uint64_t dev, std::uint64_t ino) {
  for (Handle& h : handles_)
    if (h.kind == Kind::host && h.regular && h.dev == dev && h.ino == ino) drop_read_ahead(h);
}

void Dos::open(Regs& r) {
  const std::uint8_t access = r.al() & 0x07;
  if (access > 2) return fail(r, dos_error::invalid_access);
  const std::string dos_path = read_path(r.ds, r.dx);
  const int h = new_handle();
  static constexpr int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  // A name spelled as on the host is opened straight away: the open says that it is
  // there, where resolving would first ask with a stat. Any refusal is left to the
  // path below, which finds the name regardless of case and reports as before.
  if (h >= 0) {
    if (const auto spelled = host_names::as_spelled(cwd_, dos_path)) {
      const int fd = ::open(spelled->c_str(), flags[access] | O_CLOEXEC);
      if (fd >= 0) return take_opened(r, h, fd, *spelled);
    }
  }
  const auto path = host_names::resolve(cwd_, dos_path, kept_listings_);
  if (!path.path_found) {
    keep_failed_open(shown_name(cwd_, path.host.empty() ? dos_path : path.host), ENOENT);
    return fail(r, dos_error::path_not_found);
  }
  if (h < 0) return fail(r, dos_error::too_many_open_files);
  const int fd = ::open(path.host.c_str(), flags[access] | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    note_unless_dos_says_it("cannot open", cwd_, path.host, err);
    if (dos_says_it(err)) keep_failed_open(shown_name(cwd_, path.host), err);
    return fail(r, open_error(err));
  }
  take_opened(r, h, fd, path.host);
}

void Dos::take_opened(Regs& r, int h, int fd, const std::string& host) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    note_unless_dos_says_it("cannot open", cwd_, host, EISDIR);
    return fail(r, dos_error::access_denied);
  }
  take_host_file(h, fd, st);
  forget_failed_opens();
  r.ax = static_cast<std::uint16_t>(h);
}

void Dos::close(Regs& r) {
  Handle* h = handle(r.bx);
  if (h == nullptr) return fail(r, dos_error::invalid_handle);
  bool written = true;
  if (h->kind == Kind::host && h->output)
    written = h->unnamed && !h->abandoned ? link_unnamed(*h) : commit_output(*h);
  else if (h->kind == Kind::host)
    ::close(h->fd);
  drop_held(*h);
  *h = Handle{};
  if (!written) fail(r, dos_error::write_fault);
}

void Dos::read(Regs& r) {
  Handle* h = handle(r.bx);
  if (h == nullptr) return fail(r, dos_error::invalid_handle);
  if (h->held_len > 0 && !flush_held(*h)) return fail(r, transfer_error(errno, false));
  if (h->kind != Kind::host) {
    r.ax = 0;  // the console gives no input to these batch programs; devices are empty
    return;
  }
  // Straight into emulated memory, unless the buffer runs past the end of the
  // address space and has to wrap.
  const bool direct = linear(r.ds, r.dx) + std::size_t{r.cx} <= memory_size;
  if (!direct) io_.resize(r.cx);
  std::uint8_t* const to = direct ? m_.mem.span(r.ds, r.dx, r.cx) : io_.data();
  // As many bytes as asked for, fewer only at the end of the file. Bytes read ahead
  // first; what is left goes straight to the program when it would fill the buffer
  // anyway, else through a fresh buffer.
  std::size_t got = 0;
  while (got < r.cx) {
    if (h->ahead_at < h->ahead_len) {
      const std::size_t k = std::min<std::size_t>(r.cx - got, h->ahead_len - h->ahead_at);
      std::memcpy(to + got, h->ahead.get() + h->ahead_at, k);
      h->ahead_at += static_cast<std::uint32_t>(k);
      got += k;
      continue;
    }
    // The bytes read ahead reach the end of the file as it was when they were read:
    // the end is part of what they hold, as their bytes are, and needs no host call to
    // be met again (readers meet it twice at the end of most files).
    if (h->ahead_to_end && h->ahead_len > 0) break;
    const bool through_buffer = h->regular && r.cx - got < read_ahead_size;
    if (through_buffer && !h->ahead) h->ahead.reset(new std::uint8_t[read_ahead_size]);
    std::uint8_t* const into = through_buffer ? h->ahead.get() : to + got;
    const ssize_t n = read_retrying(h->fd, into, through_buffer ? read_ahead_size : r.cx - got);
    if (n < 0) return fail(r, transfer_error(errno, true));
    // At the end of the file the bytes read ahead stay where they are: they still end
    // where the host's position is, so a seek back into them (a reader stepping back
    // over what it read past) needs no host call. Only bytes that came in replace them.
    if (n == 0) {
      h->ahead_to_end = h->ahead_len > 0;
      break;
    }
    h->ahead_len = h->ahead_at = 0;
    h->ahead_to_end = false;
    if (through_buffer) {
      h->ahead_start = h->host_pos;
      h->ahead_len = static_cast<std::uint32_t>(n);
      // A regular file gives fewer bytes than asked for only at its end.
      h->ahead_to_end = static_cast<std::size_t>(n) < read_ahead_size;
    } else {
      got += static_cast<std::size_t>(n);
    }
    h->host_pos += n;
  }
  if (!direct) m_.mem.copy_in(linear(r.ds, r.dx), io_.data(), got);
  r.ax = static_cast<std::uint16_t>(got);
}

void Dos::write(Regs& r) {
  Handle* h = handle(r.bx);
  if (h == nullptr) return fail(r, dos_error::invalid_handle);
  const bool direct = linear(r.ds, r.dx) + std::size_t{r.cx} <= memory_size;
  if (!direct) {
    io_.resize(r.cx);
    m_.mem.copy_out(linear(r.ds, r.dx), io_.data(), r.cx);
  }
  const std::span<const std::uint8_t> buf(direct ? m_.mem.span(r.ds, r.dx, r.cx) : io_.data(),
                                          r.cx);
  if (h->kind == Kind::console_out) {
    m_.console_write(buf.data(), buf.size());
    r.ax = r.cx;
    return;
  }
  if (h->kind != Kind::host) {
    r.ax = r.cx;
    return;
  }
  if (h->regular) drop_read_ahead_of(h->dev, h->ino);
  if (r.cx == 0) {  // a write of nothing sets the file's end at the current position
    if (h->held_len > 0 && !flush_held(*h)) return fail(r, transfer_error(errno, false));
    const off_t at = ::lseek(h->fd, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(h->fd, at) != 0) return fail(r, transfer_error(errno, false));
    r.ax = 0;
    return;
  }
  std::size_t want = buf.size();
  if (disk_left_ >= 0)
    want = static_cast<std::size_t>(std::min(disk_left_, static_cast<std::int64_t>(want)));
  if (h->output) {
    int err = 0;
    const std::size_t put = write_held(*h, buf.first(want), err);
    if (err != 0 && err != ENOSPC && err != EFBIG) return fail(r, transfer_error(err, false));
    if (disk_left_ >= 0) disk_left_ -= static_cast<std::int64_t>(put);
    r.ax = static_cast<std::uint16_t>(put);
    return;
  }
  std::size_t put = 0;
  while (put < want) {
    const ssize_t n = ::write(h->fd, buf.data() + put, want - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == ENOSPC || errno == EFBIG)) break;  // disk full: a short count
    if (n < 0) return fail(r, transfer_error(errno, false));
    put += static_cast<std::size_t>(n);
    h->host_pos += n;
  }
  if (disk_left_ >= 0) disk_left_ -= static_cast<std::int64_t>(put);
  r.ax = static_cast<std::uint16_t>(put);
}

// Function 60h: the one canonical name of a file, so that two spellings of a name can
// be told apart from two files. Here that is the host's identity of the file (device
// and inode, which every spelling, link and "..." leads to), or, for a file that does
// not exist yet, its directory's identity followed by the name in upper case: DOS
// names are one name whatever their case. Two stat calls at most, where resolving
// every link of the path would read each of its components.
void Dos::truename(Regs& r) {
  const auto path = host_names::resolve(cwd_, read_path(r.ds, r.si), kept_listings_);
  if (!path.path_found) return fail(r, dos_error::path_not_found);
  struct stat st;
  // Built piece by piece: "#" + std::to_string(...) trips a false -Wrestrict in GCC 12.
  std::string canonical(1, '#');
  const auto identity = [&canonical](const struct stat& s) {
    canonical += std::to_string(s.st_dev);
    canonical += ':';
    canonical += std::to_string(s.st_ino);
  };
  // The stat resolving took, when it found the name; a name it found absent needs
  // no second look.
  if (path.known == host_names::ResolvedPath::Known::found) {
    identity(path.st);
  } else if (path.known == host_names::ResolvedPath::Known::unknown &&
             ::stat(path.host.c_str(), &st) == 0) {
    identity(st);
  } else {
    const std::size_t slash = path.host.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.host.substr(0, slash);
    // A kept listing that answered for the name knows its directory already.
    if (path.dir_known) {
      st.st_dev = static_cast<dev_t>(path.dir_dev);
      st.st_ino = static_cast<ino_t>(path.dir_ino);
    } else if (::stat(dir.empty() ? "/" : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return fail(r, dos_error::path_not_found);
    }
    std::string name = path.host.substr(slash == std::string::npos ? 0 : slash + 1);
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    identity(st);
    canonical += '/';
    canonical += name;
  }
  if (canonical.size() > 127) return fail(r, dos_error::path_not_found);
  for (std::size_t i = 0; i <= canonical.size(); ++i)
    m_.mem.write8(r.es, static_cast<std::uint16_t>(r.di + i),
                  i < canonical.size() ? static_cast<std::uint8_t>(canonical[i]) : 0);
}

// Function 41h. A name that resolves to a directory is refused as DOS refuses it.
void Dos::remove(Regs& r) {
  const auto path = host_names::resolve(cwd_, read_path(r.ds, r.dx), kept_listings_);
  if (!path.path_found) return fail(r, dos_error::path_not_found);
  // An output still being written is given up: what was written goes, the earlier
  // file of the name stays, and its close has nothing to rename.
  for (Handle& h : handles_) {
    if (h.kind != Kind::host || !h.output || h.abandoned || h.named != path.host) continue;
    discard_output(h);
    return;
  }
  struct stat st;
  if (::lstat(path.host.c_str(), &st) != 0) return fail(r, open_error(errno));
  if (S_ISDIR(st.st_mode)) return fail(r, dos_error::access_denied);
  if (::unlink(path.host.c_str()) != 0) {
    const int err = errno;
    note_unless_dos_says_it("cannot remove", cwd_, path.host, err);
    return fail(r, open_error(err));
  }
}

void Dos::seek(Regs& r) {
  Handle* h = handle(r.bx);
  if (h == nullptr) return fail(r, dos_error::invalid_handle);
  if (h->held_len > 0 && !flush_held(*h)) return fail(r, transfer_error(errno, false));
  const auto origin = static_cast<SeekOrigin>(r.al());
  if (origin > SeekOrigin::end) return fail(r, dos_error::invalid_function);
  if (h->kind != Kind::host) {
    r.ax = r.dx = 0;
    return;
  }
  const std::int64_t offset = static_cast<std::int32_t>((std::uint32_t{r.cx} << 16) | r.dx);
  // The descriptor is ahead of the program by the bytes read ahead and not given.
  const std::int64_t unread = h->ahead_len - h->ahead_at;
  std::int64_t at = -1;
  if (h->ahead_len > 0 && origin != SeekOrigin::end) {  // inside what was read ahead: no host call
    const std::int64_t target = (origin == SeekOrigin::start ? 0 : h->host_pos - unread) + offset;
    if (target >= h->ahead_start && target <= h->ahead_start + h->ahead_len) {
      h->ahead_at = static_cast<std::uint32_t>(target - h->ahead_start);
      at = target;
    }
  }
  if (at < 0) {
    static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};  // by SeekOrigin
    at =
        ::lseek(h->fd, static_cast<off_t>(origin == SeekOrigin::current ? offset - unread : offset),
                whence[static_cast<std::uint8_t>(origin)]);
    if (at < 0) return fail(r, dos_error::seek_error);  // the position stays, and so do the bytes
    h->host_pos = at;
    h->ahead_len = h->ahead_at = 0;
    h->ahead_to_end = false;
  }
  const auto pos = static_cast<std::uint32_t>(at);
  r.ax = static_cast<std::uint16_t>(pos);
  r.dx = static_cast<std::uint16_t>(pos >> 16);
}

}  // namespace platform
