#include "lib/files/dir_search.h"

#include <cstddef>

#include "lib/files/dos_services.h"
#include "lib/files/handles.h"

namespace lib {
namespace {

// DOS fills the whole 43-byte record wherever the transfer area points.
static_assert(sizeof(LibBss::search_buffer) == sizeof(platform::SearchRecord));

near_ptr search_buffer() { return near_address(lib_bss().search_buffer); }

// Points the transfer area at the search buffer first, so that a transfer area set
// by anything else in between cannot break the search.
near_ptr search(Regs& r) {
  Regs dta = dos_regs(DosFunction::set_transfer_area);
  dta.dx = search_buffer();
  int21(dta);
  int21(r);
  if (r.carry) {
    file_error() = r.ax;
    return search_failed;
  }
  file_error() = 0;
  return static_cast<near_ptr>(search_buffer() + offsetof(platform::SearchRecord, result));
}

}  // namespace

near_ptr find_first_file(near_ptr pattern, std::uint16_t attributes) {
  Regs r = dos_regs(DosFunction::find_first);
  r.cx = attributes;
  r.dx = pattern;
  return search(r);
}

near_ptr find_next_file() {
  Regs r = dos_regs(DosFunction::find_next);
  return search(r);
}

}  // namespace lib
