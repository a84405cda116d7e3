// INT 21h dispatch, the display and exit services, and program load (PSP and the
// program's memory block).
#include "platform/dos.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

#include "platform/dos_records.h"

namespace platform {

Dos::Dos(Machine& m, const Profile& profile)
    : m_(m),
      handles_(std::max<std::uint16_t>(profile.handle_table_size, 5)),
      disk_left_(profile.disk_space) {
  if (profile.keep_directory_listings) kept_listings_ = &listings_;
  host_.umask = ::umask(0);
  ::umask(static_cast<mode_t>(host_.umask));
  host_.pid = static_cast<unsigned>(::getpid());
  host_.euid = ::geteuid();
  host_.egid = ::getegid();
  cwd_ = profile.working_directory;
  if (cwd_.empty()) {
    char buf[4096];
    cwd_ = ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string(".");
  }
  handles_[0].kind = Kind::console_in;
  handles_[1].kind = Kind::console_out;
  handles_[2].kind = Kind::console_out;
  handles_[3].kind = Kind::null_device;
  handles_[4].kind = Kind::null_device;
}

Dos::~Dos() { close_everything(); }

// An output the program never closed was never finished: its temporary file goes, and
// the earlier file of its name stays.
void Dos::close_left_open(Handle& h) {
  if (h.kind == Kind::host) {
    ::close(h.fd);
    if (h.output) discard_output(h);
  }
  drop_held(h);
  h = Handle{};
}

void Dos::close_everything() {
  for (Handle& h : handles_) close_left_open(h);
}

std::vector<bool> Dos::open_handles() const {
  std::vector<bool> open(handles_.size());
  for (std::size_t i = 0; i < handles_.size(); ++i) open[i] = handles_[i].kind != Kind::closed;
  return open;
}

void Dos::close_handles_opened_since(const std::vector<bool>& open_before) {
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    Handle& h = handles_[i];
    if (h.kind != Kind::closed && !(i < open_before.size() && open_before[i])) close_left_open(h);
  }
}

void Dos::program_memory(std::vector<MemoryPiece>& pieces) {
  pieces.clear();
  segment_t seg = first_mcb_;
  for (;;) {
    const MemoryControlBlock& b = m_.mem.ref<MemoryControlBlock>(seg, 0);
    const std::uint32_t next = mcb_next(seg, b.size);
    const std::uint32_t end = std::min<std::uint32_t>(next * 16, memory_size);
    pieces.push_back({linear(seg, 0), b.owner == current_psp_ ? end - linear(seg, 0) : 16});
    if (b.signature != mcb_mid || next > 0xFFFF) return;
    seg = static_cast<segment_t>(next);
  }
}

int Dos::open_host_files() const {
  int n = 0;
  for (const Handle& h : handles_) n += h.kind == Kind::host ? 1 : 0;
  return n;
}

// DOS gives a starting program the largest free block: here, everything from its
// PSP to the top of memory, in one block owned by the program and ending the chain.
void Dos::load(segment_t psp, segment_t top, const std::string& tail) {
  first_mcb_ = static_cast<segment_t>(psp - 1);
  current_psp_ = psp;
  Memory& mem = m_.mem;
  MemoryControlBlock& own = mem.ref<MemoryControlBlock>(first_mcb_, 0);
  own.signature = mcb_last;
  own.owner = psp;
  own.size = static_cast<std::uint16_t>(top - psp);
  ProgramSegmentPrefix& p = mem.ref<ProgramSegmentPrefix>(psp, 0);
  p = ProgramSegmentPrefix{};
  p.int20[0] = 0xCD;
  p.int20[1] = 0x20;
  p.memory_top = top;
  p.tail_length = static_cast<std::uint8_t>(tail.size());
  tail.copy(p.tail, sizeof p.tail);
  // The CR follows the text; after a tail of the full 127 characters it is the first
  // byte past the PSP, where the program's image starts, and start-up copies it too.
  mem.write8(psp, static_cast<std::uint16_t>(offsetof(ProgramSegmentPrefix, tail) + tail.size()),
             '\r');
  dta_seg_ = psp;
  dta_off_ = psp_tail_offset;
}

void Dos::fail(Regs& r, std::uint16_t error) {
  r.ax = error;
  r.carry = true;
}

// A path handed to DOS: NUL-terminated, at most the 128 bytes DOS accepts.
std::string Dos::read_path(segment_t seg, std::uint16_t off) const {
  std::string out;
  for (std::uint16_t i = 0; i < 128; ++i) {
    const std::uint8_t c = m_.mem.read8(seg, static_cast<std::uint16_t>(off + i));
    if (c == 0) break;
    out += static_cast<char>(c);
  }
  return out;
}

void Dos::int21(Regs& r) {
  r.carry = false;
  switch (dos_function_of(r)) {
    case DosFunction::display_string: {  // up to '$'
      std::string text;
      for (std::uint32_t i = 0; i < 0x10000; ++i) {
        const std::uint8_t c = m_.mem.read8(r.ds, static_cast<std::uint16_t>(r.dx + i));
        if (c == '$') break;
        text += static_cast<char>(c);
      }
      m_.console_write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
      r.set_al('$');
      return;
    }
    case DosFunction::set_transfer_area:
      dta_seg_ = r.ds;
      dta_off_ = r.dx;
      return;
    case DosFunction::create:
      return create(r);
    case DosFunction::open:
      return open(r);
    case DosFunction::close:
      return close(r);
    case DosFunction::read:
      return read(r);
    case DosFunction::write:
      return write(r);
    case DosFunction::remove:
      return remove(r);
    case DosFunction::truename:
      return truename(r);
    case DosFunction::seek:
      return seek(r);
    case DosFunction::allocate:
      return allocate(r);
    case DosFunction::release:
      return release(r);
    case DosFunction::resize:
      return resize(r);
    case DosFunction::terminate:
      throw ProgramTerminated{r.al()};
    case DosFunction::find_first:
      return find_first(r);
    case DosFunction::find_next:
      return find_next(r);
  }
  return fail(r, dos_error::invalid_function);
}

}  // namespace platform
