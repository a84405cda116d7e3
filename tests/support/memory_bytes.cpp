/*
 * Copies bytes between host strings and the running machine's memory, and finds the search buffer
 * there. A near copy takes one host pointer for the whole range, while a far copy addresses each
 * byte separately so that its offset can wrap.
 */
#include "tests/support/memory_bytes.h"

#include <cstring>

namespace test_pc {

void put_near(lib::near_ptr p, std::string_view bytes) {
  std::memcpy(lib::near_bytes(p, bytes.size()), bytes.data(), bytes.size());
}

std::string get_near(lib::near_ptr p, std::size_t count) {
  return std::string(reinterpret_cast<const char*>(lib::near_bytes(p, count)), count);
}

void put_far(lib::segment_t seg, std::uint16_t off, std::string_view bytes) {
  // Two bytes put at offset 0xFFFF land at 0xFFFF and 0, both in seg.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    lib::pc().mem.write8(seg, static_cast<std::uint16_t>(off + i),
                         static_cast<std::uint8_t>(bytes[i]));
}

std::string get_far(lib::segment_t seg, std::uint16_t off, std::size_t count) {
  std::string out(count, '\0');
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<char>(lib::pc().mem.read8(seg, static_cast<std::uint16_t>(off + i)));
  return out;
}

lib::near_ptr search_buffer() {
  // The buffer's place is the start of the library's bss plus the member's offset in LibBss.
  return static_cast<lib::near_ptr>(lib::lib_init().bss_start +
                                    offsetof(lib::LibBss, search_buffer));
}

const platform::SearchRecord& search_record() {
  return lib::near_ref<platform::SearchRecord>(search_buffer());
}

lib::near_ptr search_result_address() {
  return static_cast<lib::near_ptr>(search_buffer() + offsetof(platform::SearchRecord, result));
}

}  // namespace test_pc
