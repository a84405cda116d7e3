/*
 * Opens, closes and deletes files and moves exact byte counts on top of the handle layer, turning
 * its counts and -1 results into success or failure. A transfer that comes up short fails just
 * like one where DOS reports an error. Reads and writes consume the shared file_error as they
 * finish, so its code is gone when the caller sees the 1. Far transfers go straight to DOS below
 * display_memory, and through a stack buffer and the near transfers from there up.
 */
#include "lib/files/transfers.h"

#include <algorithm>
#include <cstring>

#include "lib/files/dos_services.h"
#include "lib/files/handles.h"

namespace lib {
namespace {

constexpr std::uint16_t disk_full = platform::dos_error::out_of_paper;

// Far memory at the display segments is staged through a near buffer on the stack.
// The far side stays inside its segment window: the offset wraps at 64 KB as the
// 16-bit offset register does, with no carry into the segment.
std::uint16_t before_wrap(std::uint16_t off, std::uint16_t count) {
  // With off 0xFFF0 and count 0x20 the first piece is 0x10 bytes. The subtraction is 32-bit so
  // that off 0 leaves 65,536 bytes, not 0.
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(count, 0x10000u - off));
}
void far_to_near(segment_t seg, std::uint16_t off, near_ptr to, std::uint16_t count) {
  const std::uint16_t first = before_wrap(off, count);
  const std::uint16_t rest = static_cast<std::uint16_t>(count - first);
  std::memcpy(near_bytes(to, first), far_bytes(seg, off, first), first);
  std::memcpy(near_bytes(static_cast<near_ptr>(to + first), rest), far_bytes(seg, 0, rest), rest);
}
void near_to_far(near_ptr from, segment_t seg, std::uint16_t off, std::uint16_t count) {
  const std::uint16_t first = before_wrap(off, count);
  const std::uint16_t rest = static_cast<std::uint16_t>(count - first);
  std::memcpy(far_bytes(seg, off, first), near_bytes(from, first), first);
  std::memcpy(far_bytes(seg, 0, rest), near_bytes(static_cast<near_ptr>(from + first), rest), rest);
}

}  // namespace

std::uint16_t file_open(near_ptr path, std::string_view mode) {
  enum class Kind { none, read, write, append } kind = Kind::none;
  bool binary = false;
  std::uint16_t access = 0;
  for (char c : mode) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    switch (c) {
      case 'r':
        // The first of r, w and a picks how the file is opened; later ones only widen the access,
        // so "rw" needs an existing file while "wr" creates one.
        if (kind == Kind::none) kind = Kind::read;
        access |= 1;
        break;
      case 'w':
        if (kind == Kind::none) kind = Kind::write;
        access |= 2;
        break;
      case 'a':
        if (kind == Kind::none) kind = Kind::append;
        access |= 2;
        break;
      case 'b':
        binary = true;
        break;
      default:
        return 0;
    }
  }
  if (kind == Kind::none) return 0;
  // r alone gives 0, w or a 1, r with either 2, and b adds 4, so "rwb" is 6. Access cannot be 0
  // here, as a mode without r, w or a has already returned.
  const auto numeric = static_cast<std::uint16_t>(access - 1 + (binary ? 4 : 0));
  std::int32_t h = -1;
  switch (kind) {
    case Kind::read:
      h = handle_open(path, numeric, false);
      break;
    case Kind::append:
      h = handle_open(path, numeric, false);
      if (h < 0) h = handle_create(path, numeric);
      if (h >= 0) file_seek(static_cast<std::uint16_t>(h), 0, 2);
      break;
    case Kind::write:
      h = handle_create(path, numeric);
      break;
    case Kind::none:
      break;
  }
  return h < 0 ? 0 : static_cast<std::uint16_t>(h);
}

std::int32_t file_close(std::uint16_t handle) { return handle_close(handle) < 0 ? -1 : 0; }

int file_delete(near_ptr path) {
  Regs r = dos_regs(0x41);
  r.dx = path;
  int21(r);
  if (!r.carry) return 0;
  // Left pending, unlike after a transfer, so the caller can still read the code DOS gave.
  file_error() = r.ax;
  return 1;
}

int take_file_error() {
  const std::uint16_t e = file_error();
  file_error() = 0;
  // A directory search that runs out of matches leaves no_more_files pending, which must not fail
  // a later check.
  return (e == 0 || e == platform::dos_error::no_more_files) ? 0 : 1;
}

int file_read(std::uint16_t handle, near_ptr buffer, std::uint16_t count) {
  const std::int32_t got = handle_read(handle, buffer, count);
  if (take_file_error() != 0) return 1;
  // Without an error, a short count means the data ended early. The signed 32-bit got keeps -1
  // from matching a count of 65,535.
  return got != count ? 1 : 0;
}

int file_write(std::uint16_t handle, near_ptr buffer, std::uint16_t count) {
  const std::int32_t put = handle_write(handle, buffer, count);
  // DOS reports a full disk only by a short count, so a code is set here for take_file_error to
  // find; it replaces any code already there.
  if (put != count) file_error() = disk_full;
  return take_file_error();
}

int file_read_far(std::uint16_t handle, segment_t seg, std::uint16_t off, std::uint16_t count) {
  if (seg < display_memory) {
    const std::int32_t got = handle_read_far(handle, seg, off, count);
    if (take_file_error() != 0) return 1;
    return got != count ? 1 : 0;
  }
  if (count == 0) {  // nothing to stage; like every exact transfer, leave no error pending
    file_error() = 0;
    return 0;
  }
  StackSpace bounce(bounce_size);
  // An exact multiple of bounce_size leaves its last full piece to the step after the loop. On
  // failure, earlier pieces are already in far memory.
  while (count > bounce_size) {
    if (file_read(handle, bounce.address(), bounce_size) != 0) return 1;
    near_to_far(bounce.address(), seg, off, bounce_size);
    off = static_cast<std::uint16_t>(off + bounce_size);
    count = static_cast<std::uint16_t>(count - bounce_size);
  }
  if (count > 0) {
    if (file_read(handle, bounce.address(), count) != 0) return 1;
    near_to_far(bounce.address(), seg, off, count);
  }
  return 0;
}

int file_write_far(std::uint16_t handle, segment_t seg, std::uint16_t off, std::uint16_t count) {
  if (seg < display_memory) {
    const std::int32_t put = handle_write_far(handle, seg, off, count);
    if (put != count) file_error() = disk_full;
    return take_file_error();
  }
  if (count == 0) {
    file_error() = 0;
    return 0;
  }
  StackSpace bounce(bounce_size);
  while (count > bounce_size) {
    far_to_near(seg, off, bounce.address(), bounce_size);
    // Goes by the handle's mode, so a text handle gets its LFs expanded here but not on the direct
    // path above.
    if (file_write(handle, bounce.address(), bounce_size) != 0) return 1;
    off = static_cast<std::uint16_t>(off + bounce_size);
    count = static_cast<std::uint16_t>(count - bounce_size);
  }
  if (count > 0) {
    far_to_near(seg, off, bounce.address(), count);
    if (file_write(handle, bounce.address(), count) != 0) return 1;
  }
  return 0;
}

}  // namespace lib
