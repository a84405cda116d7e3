// How the library reaches the emulated PC's memory: near pointers into the data
// segment, far addresses seg:off, and typed views of the records laid out there.
// Host pointers are made at the moment of access and never kept in records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/machine.h"

namespace lib {

using platform::Le16;
using platform::Le32;
using platform::segment_t;
using near_ptr = std::uint16_t;  // offset into the data segment; 0 is null

// "Holds nothing": what a pointer or segment variable may carry besides 0 when it
// was never given a block (an allocator's -1 result stored as it came).
inline constexpr std::uint16_t holds_nothing = 0xFFFF;

// Paragraphs in one 64 KB segment window: the most a data segment spans and the
// step from one window of a large far block to the next.
inline constexpr std::uint16_t paras_per_window = 4096;

inline constexpr std::uint16_t even(std::uint32_t n) {
  return static_cast<std::uint16_t>((n + 1) & ~1u);
}

inline platform::Machine& pc() { return platform::machine(); }
inline segment_t data_segment() { return pc().cpu.ds; }

inline std::uint8_t* near_bytes(near_ptr p, std::size_t count) {
  return pc().mem.span(data_segment(), p, count);
}
template <typename T>
T& near_ref(near_ptr p) {
  return pc().mem.ref<T>(data_segment(), p);
}
inline std::uint8_t near_byte(near_ptr p) { return pc().mem.read8(data_segment(), p); }
inline void set_near_byte(near_ptr p, std::uint8_t v) { pc().mem.write8(data_segment(), p, v); }
inline std::uint16_t near_word(near_ptr p) { return pc().mem.read16(data_segment(), p); }
inline void set_near_word(near_ptr p, std::uint16_t v) { pc().mem.write16(data_segment(), p, v); }

inline std::uint8_t* far_bytes(segment_t seg, std::uint16_t off, std::size_t count) {
  return pc().mem.span(seg, off, count);
}
template <typename T>
T& far_ref(segment_t seg, std::uint16_t off) {
  return pc().mem.ref<T>(seg, off);
}

// The near address of a field of a record that lives in the data segment, such as
// a global: what the program passes where the PC program passed &global.field.
near_ptr near_address(const void* field);

}  // namespace lib
