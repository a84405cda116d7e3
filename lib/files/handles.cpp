#include "lib/files/handles.h"

#include "lib/files/dos_services.h"

namespace lib {
namespace {

constexpr std::uint8_t cr = 0x0D;
constexpr std::uint8_t lf = 0x0A;
constexpr std::uint8_t ctrl_z = 0x1A;

// One DOS call; on carry the error goes to file_error and the result is -1.
std::int32_t call(Regs& r) {
  int21(r);
  if (r.carry) {
    file_error() = r.ax;
    return -1;
  }
  file_error() = 0;
  return r.ax;
}

std::int32_t remember(std::int32_t handle, std::uint16_t mode) {
  if (handle >= 0 && handle < tracked_handles)
    handle_mode()[handle] = mode < 4 ? handle_kind::text : handle_kind::binary;
  return handle;
}

std::int32_t transfer(DosFunction function, std::uint16_t handle, segment_t seg, std::uint16_t off,
                      std::uint16_t count) {
  Regs r = dos_regs(function);
  r.bx = handle;
  r.cx = count;
  r.ds = seg;
  r.dx = off;
  return call(r);
}

bool open_for_near(std::uint16_t handle) {
  if (handle < tracked_handles && handle_mode()[handle] != handle_kind::closed) return true;
  file_error() = platform::dos_error::invalid_handle;
  return false;
}

}  // namespace

std::int32_t handle_open(near_ptr path, std::uint16_t mode, bool create) {
  if (create) return handle_create(path, mode);
  Regs r = dos_regs(DosFunction::open);
  r.set_al(static_cast<std::uint8_t>(mode < 4 ? mode : mode - 4));
  r.dx = path;
  return remember(call(r), mode);
}

std::int32_t handle_create(near_ptr path, std::uint16_t mode) {
  Regs r = dos_regs(DosFunction::create);
  r.cx = 0;
  r.dx = path;
  return remember(call(r), mode);
}

std::int32_t handle_close(std::uint16_t handle) {
  if (handle >= tracked_handles || handle_mode()[handle] == handle_kind::closed) return -1;
  handle_mode()[handle] = handle_kind::closed;  // closed for us even if DOS objects
  Regs r = dos_regs(DosFunction::close);
  r.bx = handle;
  return call(r) < 0 ? -1 : 0;
}

std::int32_t handle_read(std::uint16_t handle, near_ptr buffer, std::uint16_t count) {
  if (count == 0) {
    file_error() = 0;
    return 0;
  }
  if (!open_for_near(handle)) return -1;
  if (handle_mode()[handle] == handle_kind::binary)
    return transfer(DosFunction::read, handle, data_segment(), buffer, count);
  // Text: CRs are dropped, Ctrl-Z ends the file.
  std::uint16_t stored = 0;
  while (stored < count) {
    const near_ptr at = static_cast<near_ptr>(buffer + stored);
    Regs r = dos_regs(DosFunction::read);
    r.bx = handle;
    r.cx = 1;
    r.dx = at;
    int21(r);  // the text loops leave file_error as it was
    if (r.carry || r.ax == 0) break;
    const std::uint8_t c = near_byte(at);
    if (c == ctrl_z) break;
    if (c != cr) ++stored;
  }
  return stored;
}

std::int32_t handle_write(std::uint16_t handle, near_ptr buffer, std::uint16_t count) {
  if (count == 0) {
    file_error() = 0;
    return 0;
  }
  if (!open_for_near(handle)) return -1;
  if (handle_mode()[handle] == handle_kind::binary)
    return transfer(DosFunction::write, handle, data_segment(), buffer, count);
  // Text: every LF goes out as CR LF; the count is of the caller's bytes. A byte
  // that DOS takes nothing of (a full disk reports no error, only a short count)
  // ends the loop like an error, so the caller sees the short count.
  StackSpace one(2);
  auto put_one = [&](near_ptr at) {
    Regs r = dos_regs(DosFunction::write);
    r.bx = handle;
    r.cx = 1;
    r.dx = at;
    int21(r);
    return !r.carry && r.ax == 1;
  };
  std::uint16_t written = 0;
  for (; written < count; ++written) {
    const near_ptr at = static_cast<near_ptr>(buffer + written);
    if (near_byte(at) == lf) {
      set_near_byte(one.address(), cr);
      if (!put_one(one.address())) break;
    }
    if (!put_one(at)) break;
  }
  return written;
}

// A far transfer of nothing never reaches DOS (a DOS write of 0 bytes would cut the
// file at the current position) and, like the near ones, leaves no error pending.
std::int32_t handle_read_far(std::uint16_t handle, segment_t seg, std::uint16_t off,
                             std::uint16_t count) {
  if (count == 0) {
    file_error() = 0;
    return 0;
  }
  return transfer(DosFunction::read, handle, seg, off, count);
}

std::int32_t handle_write_far(std::uint16_t handle, segment_t seg, std::uint16_t off,
                              std::uint16_t count) {
  if (count == 0) {
    file_error() = 0;
    return 0;
  }
  return transfer(DosFunction::write, handle, seg, off, count);
}

std::int64_t file_seek(std::uint16_t handle, std::int32_t offset, SeekOrigin whence) {
  Regs r = dos_regs(DosFunction::seek);
  r.set_al(static_cast<std::uint8_t>(whence));
  r.bx = handle;
  const auto u = static_cast<std::uint32_t>(offset);
  r.cx = static_cast<std::uint16_t>(u >> 16);
  r.dx = static_cast<std::uint16_t>(u);
  if (call(r) < 0) return -1;
  return (std::int64_t{r.dx} << 16) | r.ax;
}

void close_all_handles() {
  for (std::uint16_t h = 5; h < tracked_handles; ++h) {
    if (handle_mode()[h] == handle_kind::closed) continue;
    handle_mode()[h] = handle_kind::closed;
    Regs r = dos_regs(DosFunction::close);
    r.bx = h;
    int21(r);
  }
}

}  // namespace lib
